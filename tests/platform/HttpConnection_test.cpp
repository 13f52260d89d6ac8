// HTTP GET against the operator server on loopback: what one request brings back in the
// cases the download engine tells apart (status, length, a body cut short, a redirect, a
// GBK request path), kept connections, and the ways a transfer is ended early.
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/HttpConnection.h"
#include "platform/LowSpeedRule.h"
#include "support/PlatformTest.h"
#include "support/TestServer.h"

using platform::HttpOutcome;

namespace {

constexpr char kAgent[] = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)";

std::string Pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class Http : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        m_server = &TestServer::Get(TestServer::Kind::Http);
        if (!m_server->Missing().empty())
            GTEST_SKIP() << m_server->Missing();
    }

    platform::HttpGetRequest Request(const std::string& target) const
    {
        platform::HttpGetRequest r = m_server->Request(target);
        r.userAgent = kAgent;
        return r;
    }

    TestServer* m_server = nullptr;
};

// Ends the transfer from the sink: by refusing the body, or by a cancel check that turns
// true once some of it has come.
class StoppingSink : public platform::HttpBodySink {
public:
    enum class Mode { Refuse, Cancel };
    explicit StoppingSink(Mode mode) : m_mode(mode) {}
    bool OnBody(const char*, std::size_t size) override
    {
        received += size;
        return m_mode != Mode::Refuse;
    }
    bool Cancelled() override { return m_mode == Mode::Cancel && received > 0; }
    std::size_t received = 0;

private:
    Mode m_mode;
};

} // namespace

TEST_F(Http, OutcomesTheEngineTellsApart)
{
    const std::string body = Pattern(300000);
    m_server->WriteFile("files/a.bin", body);
    m_server->WriteFile("fault/short.bin", body);
    m_server->WriteFile("fault/target.bin", body);
    m_server->WriteFile("fault/nolength.bin", body);
    m_server->WriteFile("fault/chunked.bin", body);
    m_server->WriteFile("fault/chunkedcut.bin", body);
    m_server->WriteFile("中文 目录/a.bin", body); // requested by its GBK bytes

    struct Case {
        const char* target;
        HttpOutcome outcome;
        std::int64_t status;
        std::int64_t length; // -1: none announced
        size_t bodySize;
    } cases[] = {
        {"/files/a.bin", HttpOutcome::Complete, 200, 300000, 300000},
        {"/files/missing.bin", HttpOutcome::Complete, 404, 10, 10},
        {"/fault/short.bin", HttpOutcome::Failed, 200, 300000, 150000},
        {"/fault/redirect.bin", HttpOutcome::Complete, 200, 300000, 300000},
        {"/fault/nolength.bin", HttpOutcome::Complete, 200, -1, 300000},
        {"/fault/chunked.bin", HttpOutcome::Complete, 200, -1, 300000},
        // Broken off before its last chunk: libcurl tells it apart, WinINet ends it as if
        // whole (the engine's listed size and digests decide then).
#ifdef _WIN32
        {"/fault/chunkedcut.bin", HttpOutcome::Complete, 200, -1, 100000},
#else
        {"/fault/chunkedcut.bin", HttpOutcome::Failed, 200, -1, 100000},
#endif
        {"/fault/zerolength.bin", HttpOutcome::Complete, 200, 0, 0},
        {"/%D6%D0%CE%C4+%C4%BF%C2%BC/a.bin", HttpOutcome::Complete, 200, 300000, 300000},
    };
    platform::HttpConnection http;
    ASSERT_TRUE(http.IsValid());
    for (const auto& c : cases) {
        const Fetched got = Fetch(http, Request(c.target));
        EXPECT_EQ(got.outcome, c.outcome) << c.target << " " << got.error;
        EXPECT_TRUE(got.haveStatus) << c.target;
        EXPECT_EQ(got.status, c.status) << c.target;
        EXPECT_EQ(got.haveLength, c.length >= 0) << c.target;
        if (c.length >= 0) {
            EXPECT_EQ(got.length, c.length) << c.target;
        }
        EXPECT_EQ(got.body.size(), c.bodySize) << c.target;
        if (c.status == 200) {
            EXPECT_EQ(got.body, body.substr(0, c.bodySize)) << c.target;
        }
    }

    // The request path reached the server byte for byte, with the agent text.
    const auto records = RecordsOf(m_server->Stats(), "/%D6%D0%CE%C4+%C4%BF%C2%BC/a.bin");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(std::string("\"User-Agent\": \"") + kAgent + "\""), std::string::npos)
        << records[0];
}

// A range from a byte on, asked for only while the file keeps its validator (If-Range), and
// the response headers a resumed download depends on.
TEST_F(Http, RangesAndTheHeadersAResumeNeeds)
{
    const std::string body = Pattern(300000);
    m_server->WriteFile("range/r.bin", body);
    platform::HttpConnection http;
    auto header = [&](platform::HttpHeader which) {
        std::string value;
        return http.QueryHeader(which, value) ? value : std::string("(none)");
    };

    ASSERT_EQ(Fetch(http, Request("/range/r.bin")).status, 200);
    const std::string etag = header(platform::HttpHeader::ETag);
    const std::string modified = header(platform::HttpHeader::LastModified);
    EXPECT_EQ(etag.front(), '"') << etag;
    EXPECT_NE(modified.find("GMT"), std::string::npos) << modified;
    EXPECT_EQ(header(platform::HttpHeader::AcceptRanges), "bytes");
    EXPECT_EQ(header(platform::HttpHeader::ContentRange), "(none)");

    struct Case {
        std::int64_t from;
        std::string ifRange;
        std::int64_t status;
        std::string contentRange;
        size_t bodyFrom; // the body is the file from here on
    } cases[] = {
        {100000, etag, 206, "bytes 100000-299999/300000", 100000},
        {100000, modified, 206, "bytes 100000-299999/300000", 100000},
        {100000, "", 206, "bytes 100000-299999/300000", 100000},
        {100000, "\"another\"", 200, "(none)", 0},
        {400000, etag, 416, "bytes */300000", 300000},
    };
    for (const auto& c : cases) {
        platform::HttpGetRequest request = Request("/range/r.bin");
        request.rangeFrom = c.from;
        request.ifRange = c.ifRange;
        const Fetched got = Fetch(http, request);
        EXPECT_EQ(got.status, c.status) << c.from << " " << c.ifRange;
        EXPECT_EQ(header(platform::HttpHeader::ContentRange), c.contentRange) << c.ifRange;
        if (c.status != 416) {
            EXPECT_EQ(got.length, static_cast<std::int64_t>(body.size() - c.bodyFrom)) << c.ifRange;
            EXPECT_EQ(got.body, body.substr(c.bodyFrom)) << c.ifRange;
        }
    }
    const auto records = RecordsOf(m_server->Stats(), "/range/r.bin");
    ASSERT_EQ(records.size(), 6u);
    EXPECT_NE(records[1].find("\"Range\": \"bytes=100000-\""), std::string::npos) << records[1];
    EXPECT_NE(records[1].find("\"If-Range\": \"\\\""), std::string::npos) << records[1];

    platform::HttpGetRequest broken = Request("/range/r.bin");
    broken.rangeFrom = 5;
    broken.ifRange = "a\r\nX-Injected: 1";
    EXPECT_NE(Fetch(http, broken).outcome, HttpOutcome::Complete) << "a header value with a line break is refused";

    EXPECT_EQ(Fetch(http, Request("/fault/busy.bin")).status, 503);
    EXPECT_EQ(header(platform::HttpHeader::RetryAfter), "7");
}

TEST_F(Http, ConsecutiveRequestsKeepTheConnection)
{
    const std::string target = "/keep/" + Utf8(UniqueName(u"k")) + ".bin";
    m_server->WriteFile(target.substr(1), Pattern(100000));
    platform::HttpConnection http;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Fetch(http, Request(target)).outcome, HttpOutcome::Complete);

    const auto records = RecordsOf(m_server->Stats(), target);
    ASSERT_EQ(records.size(), 3u);
    auto peer = [](const std::string& record) {
        return std::atoi(record.c_str() + record.find("\"peer\": ") + 8);
    };
    EXPECT_EQ(peer(records[1]), peer(records[0]));
    EXPECT_EQ(peer(records[2]), peer(records[0]));
}

// A request begun and dropped delivers nothing; the connection serves the next one.
TEST_F(Http, AbandonedRequestDeliversNothing)
{
    m_server->WriteFile("files/b.bin", Pattern(100000));
    platform::HttpConnection http;
    StoppingSink dropped(StoppingSink::Mode::Refuse);
    ASSERT_TRUE(http.Begin(Request("/files/b.bin"), dropped));
    http.Abandon();
    EXPECT_EQ(http.Finish(), HttpOutcome::Failed);
    EXPECT_EQ(dropped.received, 0u);

    const Fetched next = Fetch(http, Request("/files/b.bin"));
    EXPECT_EQ(next.outcome, HttpOutcome::Complete);
    EXPECT_EQ(next.body, Pattern(100000));
}

TEST_F(Http, TheSinkOrItsCancelCheckEndsTheTransfer)
{
    m_server->WriteFile("files/c.bin", Pattern(2000000));
    m_server->WriteFile("fault/stall.bin", Pattern(200000));
    platform::HttpConnection http;

    StoppingSink refusing(StoppingSink::Mode::Refuse);
    ASSERT_TRUE(http.Begin(Request("/files/c.bin"), refusing));
    EXPECT_EQ(http.Finish(), HttpOutcome::StoppedBySink);
    EXPECT_GT(refusing.received, 0u);
    EXPECT_LT(refusing.received, 2000000u);

    // The server sends part of the body and then nothing: the cancel check is still heard.
    StoppingSink cancelling(StoppingSink::Mode::Cancel);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(http.Begin(Request("/fault/stall.bin"), cancelling));
    EXPECT_EQ(http.Finish(), HttpOutcome::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_GT(cancelling.received, 0u);
}

TEST_F(Http, ASilentServerTimesOut)
{
    m_server->WriteFile("fault/stall.bin", Pattern(200000));
    platform::HttpConnection http;
    auto request = Request("/fault/stall.bin");
    request.idleTimeoutMs = 1000;
    const auto start = std::chrono::steady_clock::now();
    const Fetched got = Fetch(http, request);
    EXPECT_EQ(got.outcome, HttpOutcome::TimedOut) << got.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// A body that trickles (a few bytes every fifth of a second, never idle for the idle limit)
// fails as a stalled one once its average rate stays under the low-speed rule for a
// window; a slow body above the rule's rate comes whole. The window is short here; the
// product's rule is a minute at 1 KiB/s.
TEST_F(Http, ATrickleTimesOutASlowBodyAboveTheRateDoesNot)
{
    m_server->WriteFile("fault/trickle.bin", Pattern(1000)); // 100 bytes a second: 10 s whole
    m_server->WriteFile("fault/steady.bin", Pattern(24000)); // 16 KiB a second
    platform::HttpConnection http;

    auto trickle = Request("/fault/trickle.bin");
    trickle.lowSpeedWindowMs = 1500;
    const auto start = std::chrono::steady_clock::now();
    const Fetched slow = Fetch(http, trickle);
    EXPECT_EQ(slow.outcome, HttpOutcome::TimedOut) << slow.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_LT(slow.body.size(), 1000u);

    auto steady = Request("/fault/steady.bin");
    steady.lowSpeedWindowMs = 500;
    const Fetched whole = Fetch(http, steady);
    EXPECT_EQ(whole.outcome, HttpOutcome::Complete) << whole.error;
    EXPECT_EQ(whole.body, Pattern(24000));

    const platform::HttpGetRequest product;
    EXPECT_EQ(product.lowSpeedWindowMs, 60000);
    EXPECT_EQ(product.lowSpeedBytesPerSecond, 1024);
}

// The rule over successive windows: judged once a window has passed, over the time that
// passed; a window that kept the rate is followed by the next.
TEST(LowSpeedRule, JudgesEachWholeWindow)
{
    using std::chrono::milliseconds;
    const auto t0 = platform::LowSpeedRule::Clock::time_point{};
    const struct {
        const char* what;
        long windowMs;
        std::int64_t firstWindowBytes; // at t0 + window
        long laterMs;                  // a second check, after the first
        std::int64_t laterBytes;
        bool firstTooSlow, laterTooSlow;
    } cases[] = {
        {"exactly the rate", 60000, 61440, 60000, 61440 * 2, false, false},
        {"one byte short", 60000, 61439, 60000, 61439, true, true},
        {"fast, then a trickle", 60000, 1 << 20, 60000, (1 << 20) + 100, false, true},
        {"judged over the time passed", 2000, 2048, 1999, 2048 + 100, false, false},
        {"late check counts the whole time", 2000, 2048, 4000, 2048 + 4000, false, true},
        {"off", 0, 0, 60000, 0, false, false},
    };
    for (const auto& c : cases) {
        platform::LowSpeedRule rule(c.windowMs, 1024);
        rule.Start(t0, 0);
        EXPECT_FALSE(rule.TooSlow(t0 + milliseconds(c.windowMs > 0 ? c.windowMs - 1 : 0), 0)) << c.what;
        const auto first = t0 + milliseconds(c.windowMs);
        EXPECT_EQ(rule.TooSlow(first, c.firstWindowBytes), c.firstTooSlow) << c.what;
        EXPECT_EQ(rule.TooSlow(first + milliseconds(c.laterMs), c.laterBytes), c.laterTooSlow) << c.what;
    }
}

// The parts reach the server as they are given: the target with its query, and an IPv6
// host by its address.
TEST_F(Http, ThePartsReachTheServerAsGiven)
{
    TestServer& ipv6 = TestServer::Get(TestServer::Kind::HttpIpv6);
    const struct {
        TestServer* server;
        std::string path;
        std::string query;
    } cases[] = {
        {m_server, "/parts/q.bin", "?x=1&y=%2F"},
        {&ipv6, "/parts/v6.bin", ""},
        {&ipv6, "/parts/v6q.bin", "?z=1"},
    };
    std::string skipped;
    platform::HttpConnection http;
    for (const auto& c : cases) {
        if (!c.server->Missing().empty()) {
            skipped = c.server->Missing();
            continue;
        }
        c.server->WriteFile(c.path.substr(1), c.path);
        platform::HttpGetRequest request = c.server->Request(c.path + c.query);
        request.userAgent = kAgent;
        const Fetched got = Fetch(http, request);
        EXPECT_EQ(got.outcome, HttpOutcome::Complete) << c.path << " " << got.error;
        EXPECT_EQ(got.body, c.path);
        const auto records = RecordsOf(c.server->Stats(), c.path);
        ASSERT_EQ(records.size(), 1u) << c.path;
        EXPECT_NE(records[0].find("\"line\": \"GET " + c.path + c.query + " HTTP/1.1\""), std::string::npos)
            << records[0];
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// Nothing listening fails; so do parts that would end early or spill into another part once
// joined into an address or a request line, before anything is sent.
TEST_F(Http, NothingListensOrThePartsCannotGoAsGiven)
{
    platform::HttpConnection http;
    platform::HttpGetRequest request = Request("/x.bin");
    request.port = 1;
    EXPECT_EQ(Fetch(http, request).outcome, HttpOutcome::Failed);

    const std::string path = "/refused/x.bin";
    m_server->WriteFile(path.substr(1), "x");
    const int port = Request(path).port;
    const struct {
        const char* what;
        std::string host;
        int port;
        std::string target;
    } cases[] = {
        {"no host", "", port, path},
        {"a login in the host", "user@127.0.0.1", port, path},
        {"a port past 65535", "127.0.0.1", port + 65536, path},
        {"a target without its /", "127.0.0.1", port, path.substr(1)},
        {"a fragment", "127.0.0.1", port, path + "#f"},
        {"a line break in the target", "127.0.0.1", port, path + "\r\nX-Injected: 1"},
    };
    for (const auto& c : cases) {
        platform::HttpGetRequest bad = Request(path);
        bad.host = c.host;
        bad.port = c.port;
        bad.target = c.target;
        EXPECT_FALSE(platform::IsSendable(bad)) << c.what;
        const Fetched got = Fetch(http, bad);
        EXPECT_EQ(got.outcome, HttpOutcome::Failed) << c.what;
        EXPECT_FALSE(got.haveStatus) << c.what;
        EXPECT_FALSE(got.error.empty()) << c.what;
    }
    EXPECT_TRUE(RecordsOf(m_server->Stats(), path).empty());
    EXPECT_TRUE(platform::IsSendable(Request(path)));
}

// A secure request speaks TLS and checks the certificate: one that nobody vouches for is
// refused before any request goes out.
TEST_F(Http, UntrustedCertificateIsRefused)
{
    TestServer& tls = TestServer::Get(TestServer::Kind::UntrustedHttps);
    if (!tls.Missing().empty())
        GTEST_SKIP() << tls.Missing();
    tls.WriteFile("files/a.bin", "secret");
    platform::HttpConnection http;
    platform::HttpGetRequest request = tls.Request("/files/a.bin");
    request.userAgent = kAgent;
    const Fetched got = Fetch(http, request);
    EXPECT_EQ(got.outcome, HttpOutcome::Failed);
    EXPECT_FALSE(got.haveStatus) << got.status;
    EXPECT_EQ(got.body, "");
    EXPECT_FALSE(got.error.empty());
}

// A request goes through the proxy it names: plain HTTP as a request for the whole
// address, HTTPS as a tunnel (refused here for the certificate, past the proxy); the
// proxy's login when it asks for one; SOCKS5 where the platform speaks it.
TEST_F(Http, ThroughTheNamedProxy)
{
    using Kind = platform::HttpProxy::Kind;
    TestProxy& proxy = TestProxy::Get(TestProxy::Kind::Http);
    if (!proxy.Missing().empty())
        GTEST_SKIP() << proxy.Missing();
    const std::string body = Pattern(150000);
    m_server->WriteFile("proxied/a.bin", body);
    platform::HttpConnection http;
    // Each proxy is given the server by a name of its own: WinINet (Wine's, at least) keeps
    // connections by the server's name alone, and would send a request for one proxy on a
    // connection kept from another route to the same name. The launcher's routes to one
    // server never change within a run.
    platform::HttpGetRequest request = Request("/proxied/a.bin");
    request.host = "localhost";
    request.proxy = {Kind::Http, "127.0.0.1", proxy.Port(), "", ""};
    Fetched got = Fetch(http, request);
    EXPECT_EQ(got.outcome, HttpOutcome::Complete) << got.error;
    EXPECT_TRUE(got.body == body);
    const std::string address = "localhost:" + std::to_string(request.port);
    EXPECT_NE(proxy.Log().find("GET http://" + address + "/proxied/a.bin"), std::string::npos) << proxy.Log();

    TestServer& tls = TestServer::Get(TestServer::Kind::UntrustedHttps);
    if (tls.Missing().empty()) {
        platform::HttpGetRequest secure = tls.Request("/files/a.bin");
        secure.userAgent = kAgent;
        secure.proxy = {Kind::Http, "127.0.0.1", proxy.Port(), "", ""};
        EXPECT_EQ(Fetch(http, secure).outcome, HttpOutcome::Failed);
        EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(secure.port)), std::string::npos)
            << proxy.Log();
    }

    TestProxy& login = TestProxy::Get(TestProxy::Kind::HttpLogin);
    if (login.Missing().empty()) {
        request.host = "127.1";
        request.proxy = {Kind::Http, "127.0.0.1", login.Port(), "", ""};
        got = Fetch(http, request);
        EXPECT_EQ(got.status, 407);
        EXPECT_NE(got.body, body);
        request.proxy = {Kind::Http, "127.0.0.1", login.Port(), TestProxy::kUser, TestProxy::kPassword};
        got = Fetch(http, request);
        EXPECT_EQ(got.outcome, HttpOutcome::Complete) << got.error;
        EXPECT_EQ(got.status, 200);
        EXPECT_TRUE(got.body == body);
    }

    // The same connection object goes direct again when told to.
    platform::HttpGetRequest direct = Request("/proxied/a.bin");
    direct.proxy.kind = Kind::Direct;
    got = Fetch(http, direct);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == body);

    request.proxy = {Kind::Socks5h, "127.0.0.1", proxy.Port(), "", ""};
    if (!platform::SupportsProxy(Kind::Socks5h)) {
        EXPECT_FALSE(platform::IsSendable(request));
        EXPECT_EQ(Fetch(http, request).outcome, HttpOutcome::Failed);
        return;
    }
    TestProxy& socks = TestProxy::Get(TestProxy::Kind::Socks5);
    ASSERT_TRUE(socks.Missing().empty()) << socks.Missing();
    for (const Kind kind : {Kind::Socks5h, Kind::Socks5}) {
        request.proxy = {kind, "127.0.0.1", socks.Port(), "", ""};
        request.host = "localhost";
        got = Fetch(http, request);
        EXPECT_EQ(got.outcome, HttpOutcome::Complete) << got.error;
        EXPECT_TRUE(got.body == body);
    }
    const std::string port = std::to_string(request.port);
    EXPECT_NE(socks.Log().find("CONNECT name localhost:" + port), std::string::npos) << socks.Log();
    EXPECT_NE(socks.Log().find("CONNECT address 127.0.0.1:" + port), std::string::npos) << socks.Log();
}

// A proxy that is not there fails the request at once; proxy parts that would spill into
// another part never go out.
TEST_F(Http, AMissingProxyOrUnsendableProxyPartsFail)
{
    using Kind = platform::HttpProxy::Kind;
    m_server->WriteFile("proxied/b.bin", "b");
    platform::HttpConnection http;
    platform::HttpGetRequest request = Request("/proxied/b.bin");
    request.host = "127.0.0.2"; // a name of its own, see above; never reached
    request.proxy = {Kind::Http, "127.0.0.1", 1, "", ""};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(http, request).outcome, HttpOutcome::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const struct {
        const char* what;
        platform::HttpProxy proxy;
    } cases[] = {
        {"no host", {Kind::Http, "", 3128, "", ""}},
        {"a login in the host", {Kind::Http, "u@127.0.0.1", 3128, "", ""}},
        {"a path in the host", {Kind::Http, "127.0.0.1/x", 3128, "", ""}},
        {"port 0", {Kind::Http, "127.0.0.1", 0, "", ""}},
        {"a line break in the login", {Kind::Http, "127.0.0.1", 3128, "u\r\nX: 1", ""}},
    };
    for (const auto& c : cases) {
        request.proxy = c.proxy;
        EXPECT_FALSE(platform::IsSendable(request)) << c.what;
        EXPECT_EQ(Fetch(http, request).outcome, HttpOutcome::Failed) << c.what;
    }
    EXPECT_TRUE(RecordsOf(m_server->Stats(), "/proxied/b.bin").empty());
}
