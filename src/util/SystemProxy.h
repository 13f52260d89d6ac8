#pragma once
// The system's proxy as the environment names it, read the way curl reads it, and the one
// decision of which proxy a request to an address goes through, for the downloads and the
// login page alike.
//
// Variables: http_proxy (lower case only: a program run for a web server gets HTTP_PROXY
// from a request header), https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY for a scheme
// without a variable of its own, and no_proxy or NO_PROXY; the lower-case name goes first,
// and an empty value counts as unset. A proxy is [scheme://][user[:password]@]host[:port]
// with the schemes http (also when none is given), https, socks4, socks4a, socks5 and
// socks5h, and port 1080 when none is given (443 for https). no_proxy is a list of names,
// domains (".example.com" and "example.com" both also cover every name under it),
// addresses and address ranges ("10.0.0.0/8", "fd00::/8"), parted by commas or blanks;
// "*" turns every proxy off. Loopback addresses are not passed over unless listed.

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "platform/HttpConnection.h"

// What a request to one address does.
struct ProxyChoice {
    enum class Route {
        Direct,   // no proxy
        Proxy,    // through `server`
        Unusable, // its variable names no proxy that can be used: the request fails
    };
    Route route = Route::Direct;
    platform::HttpProxy server;
    // The variable for the address's scheme, for traces (its value is not kept here); empty
    // when none is set, and then the system's own settings may decide (WinINet's).
    QString variable;
};

class SystemProxy {
public:
    // A variable's value, or nothing when it is not set.
    using Lookup = std::function<std::optional<QString>(const char* name)>;

    static SystemProxy FromEnvironment();
    static SystemProxy FromVariables(const Lookup& lookup);

    // For a request to host (a name, or an address; an IPv6 one with or without brackets).
    ProxyChoice ProxyFor(bool secure, const QString& host) const;

    // The same decision as the web engine's switches ("--proxy-server=...",
    // "--proxy-bypass-list=..."); none when no proxy variable is set, "--no-proxy-server"
    // when no_proxy turns every proxy off.
    QStringList BrowserSwitches() const;

    // The proxy login for a proxy the page was sent to, matched by its host.
    std::optional<platform::HttpProxy> ProxyByHost(const QString& host) const;

private:
    struct Variable {
        QString name; // empty: not set
        std::optional<platform::HttpProxy> server; // empty when set and unusable
    };
    static Variable Read(const Lookup& lookup, const char* lower, const char* upper);
    static std::optional<platform::HttpProxy> ParseProxy(const QString& value);
    bool Excepted(const QString& host) const;
    QString BypassList() const;

    Variable m_http;  // for http addresses (http_proxy, else all_proxy)
    Variable m_https; // for https addresses (https_proxy, else all_proxy)
    bool m_noneAtAll = false;    // no_proxy is "*"
    QStringList m_exceptions;    // the no_proxy entries that can match, as they are matched
};
