/*
 * Turns proxy variables into one parsed state that answers both for single requests and for the
 * web engine. FromEnvironment hands a lookup to FromVariables, which reads the proxies through
 * Read and ParseProxy and reduces the exception list with Exception to forms that can match.
 * ProxyFor and BrowserSwitches then draw on the same servers and exceptions, so a change to the
 * matching in Excepted needs its counterpart in BypassList. Addresses are compared as bytes, names
 * as lower-case text.
 */
#include "util/SystemProxy.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

namespace {

using Kind = platform::HttpProxy::Kind;
using Address = std::array<std::uint8_t, 16>; // IPv4 in the first four bytes

// The address written in text, and whether it is IPv6; nothing for a text that is no address.
std::optional<std::pair<Address, bool>> ParseAddress(const QString& text)
{
    Address bytes{};
    // A colon decides the family: without one the text has to be four decimal parts.
    if (!text.contains(QLatin1Char(':'))) {
        const QStringList parts = text.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return std::nullopt;
        for (int i = 0; i < 4; ++i) {
            const QString& part = parts[i];
            // isDigit also accepts digits of other scripts, hence the ASCII test. With three
            // digits at most, toUInt cannot overflow.
            if (part.isEmpty() || part.size() > 3 ||
                !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; }))
                return std::nullopt;
            const uint value = part.toUInt();
            if (value > 255)
                return std::nullopt;
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        }
        return std::make_pair(bytes, false);
    }
    // The URL parser checks an IPv6 address and writes it in its short form; its groups
    // are then read from that form.
    const QUrl url(QStringLiteral("http://[%1]/").arg(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    QString host = url.host();
    // A last part written as IPv4 (::ffff:1.2.3.4) becomes two groups.
    const qsizetype lastColon = host.lastIndexOf(QLatin1Char(':'));
    if (host.indexOf(QLatin1Char('.'), lastColon) > 0) {
        // The part after the last colon holds no colon itself, so this call takes the IPv4 branch
        // and recurses no further.
        const auto v4 = ParseAddress(host.mid(lastColon + 1));
        if (!v4 || v4->second)
            return std::nullopt;
        const Address& b = v4->first;
        host = host.left(lastColon + 1) + QString::number(b[0] << 8 | b[1], 16) + QLatin1Char(':') +
               QString::number(b[2] << 8 | b[3], 16);
    }
    // The groups before and after "::" are collected apart and zeros fill the middle: fd00::1 has
    // head fd00 and tail 1, so six zero groups go between them.
    const qsizetype gap = host.indexOf(QStringLiteral("::"));
    const QStringList head = (gap < 0 ? host : host.left(gap)).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList tail = gap < 0 ? QStringList() : host.mid(gap + 2).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Without "::" nothing may be filled in, so all eight groups have to be written out.
    if (head.size() + tail.size() > 8 || (gap < 0 && head.size() != 8))
        return std::nullopt;
    QStringList groups = head;
    for (qsizetype i = head.size() + tail.size(); i < 8; ++i)
        groups.append(QStringLiteral("0"));
    groups += tail;
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        const uint value = groups[i].toUInt(&ok, 16);
        if (!ok || value > 0xFFFF)
            return std::nullopt;
        // The high byte goes first, so that SamePrefix can compare from the address's leading bit.
        bytes[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(value >> 8);
        bytes[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(value & 0xFF);
    }
    return std::make_pair(bytes, true);
}

// Whether the first `bits` bits of both addresses agree.
bool SamePrefix(const Address& a, const Address& b, int bits)
{
    for (int i = 0; bits > 0; ++i, bits -= 8) {
        const int mask = bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF;
        if ((a[static_cast<std::size_t>(i)] & mask) != (b[static_cast<std::size_t>(i)] & mask))
            return false;
    }
    return true;
}

// A host name as it may be sent: letters, digits, "-", "_" and ".".
bool IsHostName(const QString& text)
{
    // An IPv4 address passes too, which is how ParseProxy accepts one. ";" and "," do not, so a
    // name cannot break up the lists that are joined for the web engine.
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!letter && u != '-' && u != '_' && u != '.')
            return false;
    }
    return true;
}

// A host to be matched: without brackets or a closing dot, in lower case.
QString NormalHost(QString host)
{
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host.toLower();
}

// An exception that can match, in the form it is matched in: a name, an address, or an
// address with "/bits"; empty for one that cannot.
QString Exception(QString entry)
{
    // "*.example.com" and ".example.com" both shrink to "example.com", because Excepted covers the
    // names under an entry anyway.
    if (entry.startsWith(QStringLiteral("*.")))
        entry = entry.mid(2);
    else if (entry.startsWith(QLatin1Char('.')))
        entry = entry.mid(1);
    entry = NormalHost(entry);
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const auto address = ParseAddress(entry.left(slash));
        bool ok = false;
        const int bits = entry.mid(slash + 1).toInt(&ok, 10);
        // The longest prefix depends on the family: 32 bits for IPv4, 128 for IPv6. Excepted
        // relies on this bound, since SamePrefix does not check that it stays within the sixteen
        // bytes.
        if (!address || !ok || bits < 0 || bits > (address->second ? 128 : 32))
            return {};
        return entry.left(slash) + QLatin1Char('/') + QString::number(bits);
    }
    if (ParseAddress(entry) || IsHostName(entry))
        return entry;
    return {};
}

// The web engine's form of a proxy: scheme://host:port, its login left out.
QString BrowserProxy(const platform::HttpProxy& proxy)
{
    // The engine has no separate scheme names for socks4a and socks5h, so each falls together with
    // its base kind.
    const char* scheme = proxy.kind == Kind::Https ? "https"
                         : proxy.kind == Kind::Socks4 || proxy.kind == Kind::Socks4a ? "socks4"
                         : proxy.kind == Kind::Socks5 || proxy.kind == Kind::Socks5h ? "socks5"
                                                                                     : "http";
    const QString host = QString::fromStdString(proxy.host);
    return QStringLiteral("%1://%2:%3")
        .arg(QLatin1String(scheme), host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
        .arg(proxy.port);
}

} // namespace

SystemProxy SystemProxy::FromEnvironment()
{
    // A variable that is set but empty comes back as an empty text, which Read and FromVariables
    // skip just like an unset one.
    return FromVariables([](const char* name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qEnvironmentVariable(name);
    });
}

// Takes the first of the two names whose value is not blank. That name is kept even when
// ParseProxy rejects the value, and the other name is then not tried; upper may be null when there
// is no upper-case form.
SystemProxy::Variable SystemProxy::Read(const Lookup& lookup, const char* lower, const char* upper)
{
    for (const char* name : {lower, upper}) {
        if (!name)
            continue;
        const std::optional<QString> value = lookup(name);
        if (!value || value->trimmed().isEmpty())
            continue;
        return Variable{QString::fromLatin1(name), ParseProxy(value->trimmed())};
    }
    return {};
}

std::optional<platform::HttpProxy> SystemProxy::ParseProxy(const QString& value)
{
    platform::HttpProxy proxy;
    proxy.kind = Kind::Http;
    QString rest = value;
    const qsizetype schemeEnd = rest.indexOf(QStringLiteral("://"));
    if (schemeEnd >= 0) {
        const QString scheme = rest.left(schemeEnd).toLower();
        static const std::pair<const char*, Kind> kSchemes[] = {
            {"http", Kind::Http},         {"https", Kind::Https},   {"socks4", Kind::Socks4},
            {"socks4a", Kind::Socks4a}, {"socks5", Kind::Socks5}, {"socks5h", Kind::Socks5h},
        };
        bool known = false;
        for (const auto& [name, kind] : kSchemes) {
            if (scheme == QLatin1String(name)) {
                proxy.kind = kind;
                known = true;
            }
        }
        // An unknown scheme is not taken for http: the variable stays set without a server, and
        // ProxyFor reports it as unusable.
        if (!known)
            return std::nullopt;
        rest = rest.mid(schemeEnd + 3);
    }
    proxy.port = proxy.kind == Kind::Https ? 443 : 1080;
    // The authority runs to the first "/", "?" or "#"; what follows is not used.
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        rest.truncate(end);
    // The last "@" ends the login, so a password may hold an unescaped one; the first ":" ends the
    // user name, so a password may hold colons as well.
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString login = rest.left(at);
        const qsizetype colon = login.indexOf(QLatin1Char(':'));
        // Decoding comes after the split, so an escaped colon (%3A) in the user name does not end
        // it.
        proxy.user = QUrl::fromPercentEncoding(login.left(colon < 0 ? login.size() : colon).toUtf8()).toStdString();
        if (colon >= 0)
            proxy.password = QUrl::fromPercentEncoding(login.mid(colon + 1).toUtf8()).toStdString();
        rest = rest.mid(at + 1);
    }
    QString host = rest;
    QString port;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = rest.mid(1, close - 1);
        port = rest.mid(close + 1);
        if (!port.isEmpty() && !port.startsWith(QLatin1Char(':')))
            return std::nullopt;
        port = port.mid(1);
        const auto address = ParseAddress(host);
        if (!address || !address->second)
            return std::nullopt;
    } else {
        // An IPv6 proxy needs its brackets: a bare "fd00::1" would split into host "fd00" and port
        // ":1", which is no number.
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            host = rest.left(colon);
            port = rest.mid(colon + 1);
            if (port.isEmpty())
                return std::nullopt;
        }
        if (!IsHostName(host))
            return std::nullopt;
    }
    if (!port.isEmpty()) {
        bool ok = false;
        proxy.port = port.toInt(&ok, 10);
        // toInt accepts a leading "+", so that is refused separately.
        if (!ok || proxy.port < 1 || proxy.port > 65535 || port.startsWith(QLatin1Char('+')))
            return std::nullopt;
    }
    proxy.host = host.toStdString();
    return proxy;
}

SystemProxy SystemProxy::FromVariables(const Lookup& lookup)
{
    SystemProxy proxy;
    const Variable all = Read(lookup, "all_proxy", "ALL_PROXY");
    proxy.m_http = Read(lookup, "http_proxy", nullptr);
    // The test is on the name, not the server: a variable that is set but unusable keeps its place
    // and does not fall back to all_proxy.
    if (proxy.m_http.name.isEmpty())
        proxy.m_http = all;
    proxy.m_https = Read(lookup, "https_proxy", "HTTPS_PROXY");
    if (proxy.m_https.name.isEmpty())
        proxy.m_https = all;
    // The first list that is not blank is used alone; the two are not merged.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const std::optional<QString> value = lookup(name);
        if (!value || value->trimmed().isEmpty())
            continue;
        for (const QString& entry : value->split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
            // Only an entry that is exactly "*" counts, but it may stand anywhere in the list.
            if (entry == QLatin1String("*"))
                proxy.m_noneAtAll = true;
            else if (const QString exception = Exception(entry); !exception.isEmpty())
                proxy.m_exceptions.append(exception);
        }
        break;
    }
    return proxy;
}

// An address is matched only against addresses and ranges, a name only against names. A name is
// not resolved, so a range does not cover a name that leads into it.
bool SystemProxy::Excepted(const QString& rawHost) const
{
    if (m_noneAtAll)
        return true;
    const QString host = NormalHost(rawHost);
    const auto address = ParseAddress(host);
    for (const QString& exception : m_exceptions) {
        const qsizetype slash = exception.indexOf(QLatin1Char('/'));
        const auto other = ParseAddress(slash < 0 ? exception : exception.left(slash));
        if (address) {
            if (!other || other->second != address->second)
                continue;
            // A single address is a range of full length. The number after the slash converts,
            // since Exception wrote it.
            const int bits = slash < 0 ? (address->second ? 128 : 32) : exception.mid(slash + 1).toInt();
            if (SamePrefix(address->first, other->first, bits))
                return true;
        } else if (!other && (host == exception || host.endsWith(QLatin1Char('.') + exception))) {
            // The dot put before the entry keeps "notexample.com" from matching "example.com".
            return true;
        }
    }
    return false;
}

ProxyChoice SystemProxy::ProxyFor(bool secure, const QString& host) const
{
    const Variable& variable = secure ? m_https : m_http;
    ProxyChoice choice;
    choice.variable = variable.name;
    // Exceptions come before the check for a usable server, so an excepted host goes direct even
    // when the variable is unusable. The choice still carries the variable's name for the trace.
    if (variable.name.isEmpty() || Excepted(host))
        return choice;
    if (!variable.server) {
        choice.route = ProxyChoice::Route::Unusable;
        return choice;
    }
    choice.route = ProxyChoice::Route::Proxy;
    choice.server = *variable.server;
    return choice;
}

QString SystemProxy::BypassList() const
{
    // The engine passes loopback addresses over unless told not to; a name's rule covers
    // only that name, so each name also gets one for every name under it.
    QStringList rules{QStringLiteral("<-loopback>")};
    // "example.com" gives "example.com;*.example.com" and fd00::1 gives "[fd00::1]", while a range
    // such as fd00::/8 stays without brackets.
    for (const QString& exception : m_exceptions) {
        const qsizetype slash = exception.indexOf(QLatin1Char('/'));
        const auto address = ParseAddress(slash < 0 ? exception : exception.left(slash));
        if (!address)
            rules << exception << QStringLiteral("*.") + exception;
        else if (address->second && slash < 0)
            rules << QLatin1Char('[') + exception + QLatin1Char(']');
        else
            rules << exception;
    }
    return rules.join(QLatin1Char(';'));
}

QStringList SystemProxy::BrowserSwitches() const
{
    if (m_http.name.isEmpty() && m_https.name.isEmpty())
        return {};
    if (m_noneAtAll)
        return {QStringLiteral("--no-proxy-server")};
    QStringList servers;
    const std::pair<const char*, const Variable*> schemes[] = {{"http", &m_http}, {"https", &m_https}};
    for (const auto& [scheme, variable] : schemes) {
        if (variable->name.isEmpty())
            continue;
        // A variable that names no usable proxy sends the page where nothing answers, so
        // its loads fail as the downloads do, rather than going around the proxy.
        servers << QStringLiteral("%1=%2").arg(QLatin1String(scheme),
                                               variable->server ? BrowserProxy(*variable->server)
                                                                : QStringLiteral("http://127.0.0.1:0"));
    }
    return {QStringLiteral("--proxy-server=") + servers.join(QLatin1Char(';')),
            QStringLiteral("--proxy-bypass-list=") + BypassList()};
}

// Only the host is compared, in NormalHost's form on both sides, so brackets, letter case and a
// closing dot make no difference. The http variable is tried first and wins when both name the
// same host.
std::optional<platform::HttpProxy> SystemProxy::ProxyByHost(const QString& host) const
{
    for (const Variable* variable : {&m_http, &m_https}) {
        if (variable->server && NormalHost(QString::fromStdString(variable->server->host)) == NormalHost(host))
            return variable->server;
    }
    return std::nullopt;
}
