#pragma once
// HTTP GET over one reusable connection (POSIX: a libcurl handle; Win32: WinINet, which
// keeps the connection itself), for one thread at a time.
// Plain HTTP, or TLS with certificate and host verification for a secure request;
// redirects followed (to http and https only). The body is handed to a sink as
// it arrives; the sink may stop the transfer, and so may a cancel check polled while the
// transfer waits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A body that comes slower than this on average over a whole window of this length fails
// as a stalled one does (HttpOutcome::TimedOut).
constexpr long kLowSpeedWindowMs = 60000;
constexpr long kLowSpeedBytesPerSecond = 1024;

// The proxy a request goes through, decided by the caller.
struct HttpProxy {
    enum class Kind {
        System, // the platform's own settings (WinINet's; on POSIX the library's variables)
        Direct, // no proxy
        Http,   // an HTTP proxy (https goes through it with CONNECT)
        Https,  // an HTTP proxy spoken to over TLS
        Socks4,
        Socks4a, // SOCKS4, the proxy resolves the name
        Socks5,
        Socks5h, // SOCKS5, the proxy resolves the name
    };
    Kind kind = Kind::System;
    std::string host; // a name or an address; an IPv6 address without brackets
    int port = 1080;
    std::string user; // the proxy's own login, if any
    std::string password;
};

// Whether the platform can speak to that kind of proxy (WinINet: HTTP proxies only).
bool SupportsProxy(HttpProxy::Kind kind);

// The server and what is asked of it come as parts, each used as it is.
struct HttpGetRequest {
    bool secure = false; // https rather than http
    std::string host;    // a name or an address; an IPv6 address without brackets
    int port = 80;
    std::string target = "/"; // the already-encoded path from its "/" on, with its query
    std::string user;
    std::string password;
    std::string userAgent;
    long connectTimeoutMs = 10000;
    long idleTimeoutMs = 10000; // the transfer fails after this long without data
    long lowSpeedWindowMs = kLowSpeedWindowMs; // 0: no rule on the average rate
    long lowSpeedBytesPerSecond = kLowSpeedBytesPerSecond;
    // With rangeFrom >= 0 the request asks for the body from that byte on
    // ("Range: bytes=N-"), and with ifRange set only if the file still has that validator
    // ("If-Range"; the server answers the whole file otherwise). With rangeTo >= rangeFrom
    // too, only the bytes up to and including rangeTo ("Range: bytes=N-M").
    std::int64_t rangeFrom = -1;
    std::int64_t rangeTo = -1;
    std::string ifRange;
    HttpProxy proxy;
};

// Whether the parts can go to a server as they are: a host without blanks, control
// characters, backslashes or any of "/?#@[]", a port from 1 to 65535, and a target that
// starts with "/" and holds no blank, control character or "#" (a fragment is never
// sent); a proxy other than System or Direct needs a host of the same kind, a port from 1
// to 65535, a login without control characters, and a kind the platform supports. Begin
// refuses any other request.
bool IsSendable(const HttpGetRequest& request);

class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    // Called for each piece of the final response's body; false ends the transfer.
    virtual bool OnBody(const char* data, std::size_t size) = 0;
    // Polled while the transfer runs; true ends it.
    virtual bool Cancelled() = 0;
};

enum class HttpOutcome {
    Complete,      // the whole body arrived
    StoppedBySink, // OnBody gave false
    Cancelled,     // Cancelled() gave true
    TimedOut,      // connect or idle time limit, or a body slower than the low-speed rule
    Failed,        // any other failure: resolve, connect, reset, short body, TLS
};

enum class HttpInfo { StatusCode, ContentLength };

// Response headers a resumed download depends on.
enum class HttpHeader { ETag, LastModified, AcceptRanges, ContentRange, RetryAfter };

class HttpConnection {
public:
    HttpConnection();
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // False when the library could not give a handle; Begin then fails at once.
    bool IsValid() const;

    // Starts a request and sends it as far as the connection allows without waiting (on a
    // kept connection, the whole request goes out). The sink is given nothing before
    // Finish: body bytes that come early are held. A request begun and not finished is
    // dropped by the next Begin, by Abandon and by the destructor. False when the request
    // could not be started; Finish then fails.
    bool Begin(const HttpGetRequest& request, HttpBodySink& sink);
    // Runs the begun request to its end, feeding the sink. The idle limit counts from here.
    HttpOutcome Finish();
    // Drops a begun request; the sink is not called again.
    void Abandon();

    // A numeric fact about the last response; callable inside OnBody and after Finish.
    // False when the response did not carry it (no status yet, no Content-Length).
    bool QueryInfo(HttpInfo what, std::int64_t& value) const;
    // A header of the last response, as sent (blanks around it dropped); callable where
    // QueryInfo is. False when the response did not carry it.
    bool QueryHeader(HttpHeader which, std::string& value) const;

    // The library's text for the last failure, for traces.
    std::string LastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
