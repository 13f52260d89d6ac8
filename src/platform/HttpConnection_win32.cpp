#include "platform/HttpConnection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include <windows.h>

#include <wininet.h>

#include "platform/LowSpeedRule.h"
#include "platform/Utf.h"

// HTTP over WinINet in its asynchronous mode, so that the calling thread never sits in a
// call it cannot leave: it waits for each completion in short steps and polls the sink's
// cancel check, the idle limit and the low-speed rule meanwhile. Every request has its own internet handle,
// closed once the request has ended (which closes its connection and request handles);
// WinINet keeps the connection itself for the next request to the same server when the
// server allows it. Begin sends the request and returns at once; the answer, redirects
// followed, is waited for in Finish, which then reads the body in 64 KiB pieces.

namespace platform {

namespace {

constexpr DWORD kReadSize = 65536;
constexpr DWORD kWaitStepMs = 50;

// Reload from the server, keep the connection, never show a dialog; the downloads are not
// copied into the user's internet cache (the files are written by the caller anyway); a
// redirect may move between http and https.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI |
                                INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP |
                                INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;

// The request's UTF-8 texts as the wide texts of the W calls (wchar_t is UTF-16 here).
std::wstring Widen(const std::string& utf8)
{
    const std::u16string text = FromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const wchar_t* text, size_t length) { return ToUtf8(std::u16string(text, text + length)); }

// What one request shares with WinINet's own threads: the completion of its pending call,
// and the buffer and count a pending read fills. It is freed when the request is done
// with it and every handle made for it has reported its closing, so a call that completes
// after the request was dropped still writes into live memory.
struct RequestState {
    HANDLE completed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD> error{0};
    std::atomic<int> refs{1};
    char buffer[kReadSize];
    DWORD read = 0;

    void AddRef() { refs.fetch_add(1); }
    void Release()
    {
        if (refs.fetch_sub(1) == 1) {
            if (completed)
                ::CloseHandle(completed);
            delete this;
        }
    }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD)
{
    auto* state = reinterpret_cast<RequestState*>(context);
    if (!state)
        return;
    if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
        const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
        state->error =
            result->dwResult ? 0 : (result->dwError ? result->dwError : ERROR_INTERNET_INTERNAL_ERROR);
        ::SetEvent(state->completed);
    } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
        state->Release();
    }
}

// The number a response header carries as decimal text (leading blanks allowed).
bool QueryNumber(HINTERNET request, DWORD header, std::int64_t& value)
{
    wchar_t text[256] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    DWORD index = 0;
    if (!::HttpQueryInfoW(request, header, text, &size, &index))
        return false;
    const wchar_t* p = text;
    while (*p == L' ' || *p == L'\t')
        ++p;
    if (*p < L'0' || *p > L'9')
        return false;
    std::int64_t number = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        if (number > (INT64_MAX - 9) / 10)
            return false;
        number = number * 10 + (*p - L'0');
    }
    value = number;
    return true;
}

// A response header's text (HttpQueryInfoW), blanks around it dropped.
bool QueryText(HINTERNET request, DWORD header, std::string& value)
{
    wchar_t text[1024] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    DWORD index = 0;
    if (!::HttpQueryInfoW(request, header, text, &size, &index))
        return false;
    value = Narrow(text, size / sizeof(wchar_t));
    const std::size_t first = value.find_first_not_of(" \t");
    const std::size_t last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    return true;
}

// The headers QueryHeader gives, in the order of HttpHeader.
constexpr DWORD kHeaderQueries[] = {HTTP_QUERY_ETAG, HTTP_QUERY_LAST_MODIFIED, HTTP_QUERY_ACCEPT_RANGES,
                                    HTTP_QUERY_CONTENT_RANGE, HTTP_QUERY_RETRY_AFTER};
constexpr std::size_t kHeaderCount = sizeof(kHeaderQueries) / sizeof(kHeaderQueries[0]);

} // namespace

struct HttpConnection::Impl {
    bool usable = false; // WinINet gave an internet handle when asked at construction
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    RequestState* state = nullptr;
    HttpBodySink* sink = nullptr;
    bool sendPending = false; // the request went out; its answer completes later
    std::chrono::milliseconds idleLimit{0};
    LowSpeedRule lowSpeed;
    DWORD readSize = kReadSize;

    bool haveStatus = false;
    std::int64_t status = 0;
    bool haveLength = false;
    std::int64_t length = 0;
    bool haveHeader[kHeaderCount] = {};
    std::string header[kHeaderCount];
    DWORD error = 0;

    // Closes the request's handles (a pending call is cancelled) and lets go of its state.
    void Close()
    {
        if (request)
            ::InternetCloseHandle(request);
        if (connection)
            ::InternetCloseHandle(connection);
        if (session)
            ::InternetCloseHandle(session);
        request = connection = session = nullptr;
        if (state)
            state->Release();
        state = nullptr;
        sink = nullptr;
        sendPending = false;
    }

    enum class Wait { Completed, Failed, Cancelled, TimedOut };

    // Waits for the pending call to complete, polling the cancel check, the idle limit and
    // the low-speed rule (`delivered`: body bytes so far).
    Wait WaitForCompletion(std::chrono::steady_clock::time_point lastData, std::int64_t delivered)
    {
        for (;;) {
            if (::WaitForSingleObject(state->completed, kWaitStepMs) == WAIT_OBJECT_0) {
                error = state->error.load();
                return error == 0 ? Wait::Completed : Wait::Failed;
            }
            if (sink->Cancelled())
                return Wait::Cancelled;
            const auto now = std::chrono::steady_clock::now();
            if ((idleLimit.count() > 0 && now - lastData > idleLimit) || lowSpeed.TooSlow(now, delivered)) {
                error = ERROR_INTERNET_TIMEOUT;
                return Wait::TimedOut;
            }
        }
    }

    HttpOutcome Run();
};

HttpOutcome HttpConnection::Impl::Run()
{
    auto lastData = std::chrono::steady_clock::now();
    lowSpeed.Start(lastData, 0);
    auto failed = [this] {
        return error == ERROR_INTERNET_TIMEOUT ? HttpOutcome::TimedOut : HttpOutcome::Failed;
    };
    auto outcomeOf = [&](Wait wait) {
        return wait == Wait::Cancelled  ? HttpOutcome::Cancelled
               : wait == Wait::TimedOut ? HttpOutcome::TimedOut
                                        : failed();
    };

    if (sendPending) {
        const Wait wait = WaitForCompletion(lastData, 0);
        if (wait != Wait::Completed)
            return outcomeOf(wait);
    }
    haveStatus = QueryNumber(request, HTTP_QUERY_STATUS_CODE, status);
    haveLength = QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, length);
    for (std::size_t i = 0; i < kHeaderCount; ++i)
        haveHeader[i] = QueryText(request, kHeaderQueries[i], header[i]);

    std::int64_t delivered = 0;
    for (;;) {
        if (sink->Cancelled())
            return HttpOutcome::Cancelled;
        state->read = 0;
        ::ResetEvent(state->completed);
        if (!::InternetReadFile(request, state->buffer, readSize, &state->read)) {
            if (::GetLastError() != ERROR_IO_PENDING) {
                error = ::GetLastError();
                return failed();
            }
            const Wait wait = WaitForCompletion(lastData, delivered);
            if (wait != Wait::Completed)
                return outcomeOf(wait);
        }
        const DWORD read = state->read;
        if (read == 0)
            break;
        lastData = std::chrono::steady_clock::now();
        delivered += read;
        if (!sink->OnBody(state->buffer, read))
            return HttpOutcome::StoppedBySink;
        if (lowSpeed.TooSlow(lastData, delivered)) {
            error = ERROR_INTERNET_TIMEOUT;
            return HttpOutcome::TimedOut;
        }
    }
    // WinINet ends a body that stopped short of its announced length as if it were whole.
    if (haveLength && delivered != length) {
        error = ERROR_INTERNET_CONNECTION_ABORTED;
        return HttpOutcome::Failed;
    }
    return HttpOutcome::Complete;
}

// WinINet speaks to HTTP proxies only (its own SOCKS is version 4 without names, and not
// everywhere).
bool SupportsProxy(HttpProxy::Kind kind)
{
    return kind == HttpProxy::Kind::System || kind == HttpProxy::Kind::Direct || kind == HttpProxy::Kind::Http;
}

HttpConnection::HttpConnection() : m_impl(std::make_unique<Impl>())
{
    // Each request opens its own internet handle; this one only tells whether WinINet can
    // give one at all.
    if (HINTERNET probe =
            ::InternetOpenW(L"", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC)) {
        m_impl->usable = true;
        ::InternetCloseHandle(probe);
    }
}

HttpConnection::~HttpConnection() { Abandon(); }

bool HttpConnection::IsValid() const { return m_impl->usable; }

bool HttpConnection::Begin(const HttpGetRequest& request, HttpBodySink& sink)
{
    Abandon();
    Impl& m = *m_impl;
    m.haveStatus = m.haveLength = false;
    for (bool& have : m.haveHeader)
        have = false;
    m.error = 0;
    if (!m.usable)
        return false;

    if (!IsSendable(request)) {
        m.error = ERROR_INTERNET_INVALID_URL;
        return false;
    }
    m.sink = &sink;
    m.idleLimit = std::chrono::milliseconds(request.idleTimeoutMs);
    m.lowSpeed = LowSpeedRule(request.lowSpeedWindowMs, request.lowSpeedBytesPerSecond);
    // A read completes only when its buffer is full (or the body ends), so the bytes of a
    // read are seen late: reads of an eighth of what a window must bring keep that lag
    // small against the low-speed rule (the product's: 7.5 KiB).
    const long long share = static_cast<long long>(request.lowSpeedBytesPerSecond) * request.lowSpeedWindowMs / 8000;
    m.readSize = request.lowSpeedWindowMs > 0 && request.lowSpeedBytesPerSecond > 0
                     ? static_cast<DWORD>(std::min<long long>(kReadSize, std::max<long long>(share, 512)))
                     : kReadSize;
    m.state = new RequestState;
    auto fail = [&m] {
        m.error = ::GetLastError();
        m.Close();
        return false;
    };
    if (!m.state->completed)
        return fail();

    // The caller decided the proxy; the system's settings count only when it left that to
    // them. A loopback server goes through the proxy too, as any other.
    const HttpProxy& proxy = request.proxy;
    const bool through = proxy.kind != HttpProxy::Kind::System && proxy.kind != HttpProxy::Kind::Direct;
    const std::wstring proxyName =
        through ? Widen(proxy.host.find(':') != std::string::npos ? "[" + proxy.host + "]" : proxy.host) + L":" +
                      std::to_wstring(proxy.port)
                : std::wstring();
    const DWORD access = through                                      ? INTERNET_OPEN_TYPE_PROXY
                         : proxy.kind == HttpProxy::Kind::Direct ? INTERNET_OPEN_TYPE_DIRECT
                                                                      : INTERNET_OPEN_TYPE_PRECONFIG;
    m.session = ::InternetOpenW(Widen(request.userAgent).c_str(), access, through ? proxyName.c_str() : nullptr,
                                through ? L"<-loopback>" : nullptr, INTERNET_FLAG_ASYNC);
    if (!m.session)
        return fail();
    ::InternetSetStatusCallbackW(m.session, &OnStatus);
    DWORD connectMs = static_cast<DWORD>(request.connectTimeoutMs);
    DWORD idleMs = static_cast<DWORD>(request.idleTimeoutMs);
    ::InternetSetOptionW(m.session, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof(connectMs));
    ::InternetSetOptionW(m.session, INTERNET_OPTION_SEND_TIMEOUT, &idleMs, sizeof(idleMs));
    ::InternetSetOptionW(m.session, INTERNET_OPTION_RECEIVE_TIMEOUT, &idleMs, sizeof(idleMs));

    const auto context = reinterpret_cast<DWORD_PTR>(m.state);
    const std::wstring user = Widen(request.user), password = Widen(request.password);
    const bool login = !user.empty() || !password.empty();
    m.state->AddRef(); // released when the handle reports its closing
    m.connection =
        ::InternetConnectW(m.session, Widen(request.host).c_str(), static_cast<INTERNET_PORT>(request.port),
                           login ? user.c_str() : nullptr, login ? password.c_str() : nullptr,
                           INTERNET_SERVICE_HTTP, 0, context);
    if (!m.connection) {
        m.state->Release();
        return fail();
    }
    const wchar_t* accept[] = {L"*/*", nullptr};
    m.state->AddRef();
    m.request =
        ::HttpOpenRequestW(m.connection, L"GET", Widen(request.target).c_str(), nullptr, nullptr, accept,
                           kRequestFlags | (request.secure ? INTERNET_FLAG_SECURE : 0), context);
    if (!m.request) {
        m.state->Release();
        return fail();
    }
    if (through && (!proxy.user.empty() || !proxy.password.empty())) {
        std::wstring proxyUser = Widen(proxy.user), proxyPassword = Widen(proxy.password);
        ::InternetSetOptionW(m.request, INTERNET_OPTION_PROXY_USERNAME, proxyUser.data(),
                             static_cast<DWORD>(proxyUser.size()));
        ::InternetSetOptionW(m.request, INTERNET_OPTION_PROXY_PASSWORD, proxyPassword.data(),
                             static_cast<DWORD>(proxyPassword.size()));
    }
    // A range goes as request headers of the send; a value never carries a line break.
    std::wstring headers;
    if (request.rangeFrom >= 0) {
        if (request.ifRange.find_first_of("\r\n") != std::string::npos) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return fail();
        }
        headers = L"Range: bytes=" + std::to_wstring(request.rangeFrom) + L"-";
        if (request.rangeTo >= request.rangeFrom)
            headers += std::to_wstring(request.rangeTo);
        headers += L"\r\n";
        if (!request.ifRange.empty())
            headers += L"If-Range: " + Widen(request.ifRange) + L"\r\n";
    }
    ::ResetEvent(m.state->completed);
    if (!::HttpSendRequestW(m.request, headers.empty() ? nullptr : headers.c_str(),
                            static_cast<DWORD>(headers.size()), nullptr, 0)) {
        if (::GetLastError() != ERROR_IO_PENDING)
            return fail();
        m.sendPending = true;
    }
    return true;
}

HttpOutcome HttpConnection::Finish()
{
    Impl& m = *m_impl;
    if (!m.request)
        return HttpOutcome::Failed;
    const HttpOutcome outcome = m.Run();
    m.Close();
    return outcome;
}

void HttpConnection::Abandon() { m_impl->Close(); }

bool HttpConnection::QueryInfo(HttpInfo what, std::int64_t& value) const
{
    const Impl& m = *m_impl;
    if (what == HttpInfo::StatusCode && m.haveStatus) {
        value = m.status;
        return true;
    }
    if (what == HttpInfo::ContentLength && m.haveLength) {
        value = m.length;
        return true;
    }
    return false;
}

bool HttpConnection::QueryHeader(HttpHeader which, std::string& value) const
{
    const std::size_t i = static_cast<std::size_t>(which);
    if (i >= kHeaderCount || !m_impl->haveHeader[i])
        return false;
    value = m_impl->header[i];
    return true;
}

std::string HttpConnection::LastError() const
{
    const DWORD code = m_impl->error;
    if (code == 0)
        return {};
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                              FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          ::GetModuleHandleW(L"wininet.dll"), code, 0,
                                          reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = "WinINet error " + std::to_string(code);
    if (length && text) {
        std::string message = Narrow(text, length);
        while (!message.empty() &&
               (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
        if (!message.empty())
            out += ": " + message;
    }
    if (text)
        ::LocalFree(text);
    return out;
}

} // namespace platform
