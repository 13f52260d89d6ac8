#include "platform/HttpConnection.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "platform/LowSpeedRule.h"

namespace platform {

namespace {

// The library's process-wide set-up, done once before the first handle.
void InitHttpLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    HttpBodySink* sink = nullptr;
    std::chrono::milliseconds idleLimit{0};
    std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
    LowSpeedRule lowSpeed;
    curl_off_t received = 0;
    bool held = false;   // begun, not yet finished: body bytes wait in the library
    bool paused = false; // bytes came while held; the transfer is paused until Finish
    bool stoppedBySink = false;
    bool cancelled = false;
    bool idleTooLong = false;
    bool tooSlow = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->held) {
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE; // the library keeps these bytes and gives them again
    }
    const size_t bytes = size * count;
    if (!t->sink->OnBody(data, bytes)) {
        t->stoppedBySink = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// Called often during the transfer, and about once a second while nothing moves.
int CheckCancel(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->sink->Cancelled()) {
        t->cancelled = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (received != t->received) {
        t->received = received;
        t->lastData = now;
    } else if (!t->held && now - t->lastData > t->idleLimit) {
        t->idleTooLong = true; // the receive limit: no byte for that long
        return 1;
    }
    if (!t->held && t->lowSpeed.TooSlow(now, received)) {
        t->tooSlow = true; // bytes keep coming, too few of them
        return 1;
    }
    return 0;
}

// The address the library is given, joined from the request's parts (an IPv6 host in
// brackets); the port is always named.
std::string AddressOf(const HttpGetRequest& request)
{
    const bool ipv6 = request.host.find(':') != std::string::npos;
    return std::string(request.secure ? "https://" : "http://") +
           (ipv6 ? "[" + request.host + "]" : request.host) + ":" + std::to_string(request.port) +
           request.target;
}

// The proxy address the library is given; empty for a request that goes direct.
std::string ProxyAddressOf(const HttpProxy& proxy)
{
    using Kind = HttpProxy::Kind;
    const char* scheme = proxy.kind == Kind::Http      ? "http://"
                         : proxy.kind == Kind::Https   ? "https://"
                         : proxy.kind == Kind::Socks4  ? "socks4://"
                         : proxy.kind == Kind::Socks4a ? "socks4a://"
                         : proxy.kind == Kind::Socks5  ? "socks5://"
                         : proxy.kind == Kind::Socks5h ? "socks5h://"
                                                       : nullptr;
    if (!scheme)
        return {};
    const bool ipv6 = proxy.host.find(':') != std::string::npos;
    return scheme + (ipv6 ? "[" + proxy.host + "]" : proxy.host) + ":" + std::to_string(proxy.port);
}

// The library's handles, each freed by its holder.
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// Sets options on an easy handle and remembers whether every one was taken.
class Options {
public:
    explicit Options(CURL* c) : m_c(c) {}
    template <class T>
    Options& Set(CURLoption option, T value)
    {
        m_ok = m_ok && curl_easy_setopt(m_c, option, value) == CURLE_OK;
        return *this;
    }
    bool Ok() const { return m_ok; }

private:
    CURL* m_c;
    bool m_ok = true;
};

} // namespace

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct HttpConnection::Impl {
    std::string proxy; // the proxy address while a request is begun
    MultiHandle multi; // keeps the connection from one request to the next
    EasyHandle curl;   // declared after multi, so freed before it
    std::unique_ptr<curl_slist, SlistDeleter> headers; // the request's own headers (If-Range)
    std::string range;                                 // "N-" while a range is asked for
    bool valid = false; // both handles there and every shared option taken
    bool added = false; // a begun request is in the multi handle
    Transfer transfer;
    char error[CURL_ERROR_SIZE] = {};
};

HttpConnection::HttpConnection() : m_impl(std::make_unique<Impl>())
{
    InitHttpLibrary();
    m_impl->multi.reset(curl_multi_init());
    m_impl->curl.reset(curl_easy_init());
    if (!m_impl->multi || !m_impl->curl)
        return;
    // What every request shares is set once: resetting the handle per request would also
    // free its receive buffer, and a buffer this size comes back as a fresh mapping.
    m_impl->valid = Options(m_impl->curl.get())
                        .Set(CURLOPT_HTTPGET, 1L)
                        .Set(CURLOPT_PROTOCOLS_STR, "http,https")
                        .Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
                        .Set(CURLOPT_FOLLOWLOCATION, 1L)
                        .Set(CURLOPT_MAXREDIRS, 10L)
                        .Set(CURLOPT_SSL_VERIFYPEER, 1L)
                        .Set(CURLOPT_SSL_VERIFYHOST, 2L)
                        .Set(CURLOPT_NOSIGNAL, 1L)
                        .Set(CURLOPT_BUFFERSIZE, 256L * 1024)
                        .Set(CURLOPT_ERRORBUFFER, m_impl->error)
                        .Set(CURLOPT_WRITEFUNCTION, &WriteBody)
                        .Set(CURLOPT_WRITEDATA, &m_impl->transfer)
                        .Set(CURLOPT_NOPROGRESS, 0L)
                        .Set(CURLOPT_XFERINFOFUNCTION, &CheckCancel)
                        .Set(CURLOPT_XFERINFODATA, &m_impl->transfer)
                        .Ok();
}

HttpConnection::~HttpConnection() { Abandon(); }

bool HttpConnection::IsValid() const { return m_impl->valid; }

bool HttpConnection::Begin(const HttpGetRequest& request, HttpBodySink& sink)
{
    Abandon();
    CURL* c = m_impl->curl.get();
    m_impl->error[0] = 0;
    if (!IsValid())
        return false;
    if (!IsSendable(request)) {
        std::snprintf(m_impl->error, sizeof(m_impl->error), "%s", curl_easy_strerror(CURLE_URL_MALFORMAT));
        return false;
    }

    // The multi handle keeps the connection from one request to the next.
    Transfer& transfer = m_impl->transfer;
    transfer = Transfer{};
    transfer.sink = &sink;
    transfer.idleLimit = std::chrono::milliseconds(request.idleTimeoutMs);
    transfer.lowSpeed = LowSpeedRule(request.lowSpeedWindowMs, request.lowSpeedBytesPerSecond);
    transfer.held = true;
    const bool login = !request.user.empty() || !request.password.empty();
    // A header value never carries a line break (it would start a header of its own).
    if (request.ifRange.find_first_of("\r\n") != std::string::npos)
        return false;
    m_impl->headers.reset();
    m_impl->range.clear();
    if (request.rangeFrom >= 0) {
        m_impl->range = std::to_string(request.rangeFrom) + "-";
        if (request.rangeTo >= request.rangeFrom)
            m_impl->range += std::to_string(request.rangeTo);
        if (!request.ifRange.empty()) {
            m_impl->headers.reset(curl_slist_append(nullptr, ("If-Range: " + request.ifRange).c_str()));
            if (!m_impl->headers)
                return false;
        }
    }
    // The caller decided the proxy: the library's own reading of the variables (proxy and
    // exceptions alike) is used only when it left that to the system.
    const HttpProxy& proxy = request.proxy;
    const bool system = proxy.kind == HttpProxy::Kind::System;
    const bool through = !system && proxy.kind != HttpProxy::Kind::Direct;
    const bool proxyLogin = through && (!proxy.user.empty() || !proxy.password.empty());
    m_impl->proxy = ProxyAddressOf(proxy);
    const bool set = Options(c)
                         .Set(CURLOPT_PROXY, system ? nullptr : m_impl->proxy.c_str())
                         .Set(CURLOPT_NOPROXY, through ? "" : nullptr)
                         .Set(CURLOPT_PROXYUSERNAME, proxyLogin ? proxy.user.c_str() : nullptr)
                         .Set(CURLOPT_PROXYPASSWORD, proxyLogin ? proxy.password.c_str() : nullptr)
                         .Set(CURLOPT_RANGE, m_impl->range.empty() ? nullptr : m_impl->range.c_str())
                         .Set(CURLOPT_HTTPHEADER, m_impl->headers.get())
                         .Set(CURLOPT_URL, AddressOf(request).c_str())
                         .Set(CURLOPT_USERAGENT, request.userAgent.c_str())
                         .Set(CURLOPT_USERNAME, login ? request.user.c_str() : nullptr)
                         .Set(CURLOPT_PASSWORD, login ? request.password.c_str() : nullptr)
                         .Set(CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs)
                         .Ok();
    if (!set || curl_multi_add_handle(m_impl->multi.get(), c) != CURLM_OK)
        return false;
    m_impl->added = true;
    int running = 0;
    curl_multi_perform(m_impl->multi.get(), &running); // connects, or sends on a kept connection
    return true;
}

HttpOutcome HttpConnection::Finish()
{
    if (!m_impl->added)
        return HttpOutcome::Failed;
    CURLM* multi = m_impl->multi.get();
    Transfer& transfer = m_impl->transfer;
    transfer.held = false;
    transfer.lastData = std::chrono::steady_clock::now();
    transfer.lowSpeed.Start(transfer.lastData, transfer.received);
    if (transfer.paused) {
        transfer.paused = false;
        curl_easy_pause(m_impl->curl.get(), CURLPAUSE_CONT); // may hand over the held bytes at once
    }

    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        const CURLMsg* msg = curl_multi_info_read(multi, &left);
        if (msg && msg->msg == CURLMSG_DONE) {
            code = msg->data.result;
            break;
        }
        // Wakes for socket activity, and at least once a second so that the cancel and
        // idle checks run while nothing moves.
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi, m_impl->curl.get());
    m_impl->added = false;

    if (code == CURLE_OK)
        return HttpOutcome::Complete;
    if (transfer.stoppedBySink)
        return HttpOutcome::StoppedBySink;
    if (transfer.cancelled)
        return HttpOutcome::Cancelled;
    if (transfer.idleTooLong || transfer.tooSlow || code == CURLE_OPERATION_TIMEDOUT)
        return HttpOutcome::TimedOut;
    return HttpOutcome::Failed;
}

void HttpConnection::Abandon()
{
    if (!m_impl->added)
        return;
    curl_multi_remove_handle(m_impl->multi.get(), m_impl->curl.get());
    m_impl->added = false;
}

bool HttpConnection::QueryInfo(HttpInfo what, std::int64_t& value) const
{
    CURL* c = m_impl->curl.get();
    if (!c)
        return false;
    if (what == HttpInfo::StatusCode) {
        long status = 0;
        if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
            return false;
        value = status;
        return true;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return false;
    value = length;
    return true;
}

bool HttpConnection::QueryHeader(HttpHeader which, std::string& value) const
{
    CURL* c = m_impl->curl.get();
    if (!c)
        return false;
    const char* name = which == HttpHeader::ETag           ? "ETag"
                       : which == HttpHeader::LastModified ? "Last-Modified"
                       : which == HttpHeader::AcceptRanges ? "Accept-Ranges"
                       : which == HttpHeader::ContentRange ? "Content-Range"
                                                           : "Retry-After";
    curl_header* header = nullptr;
    // The last response of the request (after redirects), its first such header.
    if (curl_easy_header(c, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value)
        return false;
    value = header->value;
    const std::size_t first = value.find_first_not_of(" \t");
    const std::size_t last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    return true;
}

bool SupportsProxy(HttpProxy::Kind) { return true; }

std::string HttpConnection::LastError() const
{
    if (m_impl->error[0])
        return m_impl->error;
    return {};
}

} // namespace platform
