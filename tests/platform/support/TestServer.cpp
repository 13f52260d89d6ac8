/*
 * Provides loopback servers and proxies for HTTP tests and runs single requests against them. Get
 * hands out one shared object per kind. Its constructor takes the port from the environment if one
 * is named there; otherwise, where the build defines the script, it starts a python3 child and
 * reads the port from its output. When neither works the port stays 0 and Missing() says why, so
 * callers must check that before using Request or Port. Stats fetches through Fetch the text that
 * RecordsOf takes apart.
 */
#include "support/TestServer.h"

#include <fstream>
#include <iterator>

#include "platform/Folders.h"
#include "platform/Utf.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Collects the body in a string of the caller, which must outlive the sink. The size given is
// used, so zero bytes in the body are kept.
class KeepingSink : public platform::HttpBodySink {
public:
    explicit KeepingSink(std::string& body) : m_body(body) {}
    bool OnBody(const char* data, std::size_t size) override
    {
        m_body.append(data, size);
        return true;
    }
    bool Cancelled() override { return false; }

private:
    std::string& m_body;
};

// Gives 0 for an unset variable and for text that does not start with a number; the constructors
// take 0 as no server named.
int PortFrom(const char16_t* variable)
{
    const auto value = platform::GetEnv(variable);
    return value ? std::atoi(platform::ToUtf8(*value).c_str()) : 0;
}

} // namespace

void TakeFacts(const platform::HttpConnection& http, platform::HttpOutcome outcome, Fetched& out)
{
    out.outcome = outcome;
    out.haveStatus = http.QueryInfo(platform::HttpInfo::StatusCode, out.status);
    out.haveLength = http.QueryInfo(platform::HttpInfo::ContentLength, out.length);
    out.error = http.LastError();
}

Fetched Fetch(platform::HttpConnection& http, const platform::HttpGetRequest& request)
{
    Fetched out;
    KeepingSink sink(out.body);
    const bool begun = http.Begin(request, sink);
    // Finish runs only after a Begin that returned true. The facts are taken either way, so the
    // error text of a failed Begin is kept too.
    TakeFacts(http, begun ? http.Finish() : platform::HttpOutcome::Failed, out);
    return out;
}

TestServer& TestServer::Get(Kind kind)
{
    // The statics are built once and live until the program ends. This one is built on the first
    // call whatever the kind; the other two wait until theirs is asked for.
    static TestServer http(Kind::Http);
    if (kind == Kind::Http)
        return http;
    if (kind == Kind::HttpIpv6) {
        static TestServer http6(Kind::HttpIpv6);
        return http6;
    }
    static TestServer https(Kind::UntrustedHttps);
    return https;
}

TestServer::~TestServer()
{
    // The child ends before its folder goes, so it no longer uses the files being removed.
    // m_scratch is empty for a server named in the environment, whose folder is left alone.
    m_child.reset();
    if (!m_scratch.empty()) {
        std::error_code ignored;
        fs::remove_all(m_scratch, ignored);
    }
}

TestServer::TestServer(Kind kind)
    : m_tls(kind == Kind::UntrustedHttps), m_host(kind == Kind::HttpIpv6 ? "::1" : "127.0.0.1")
{
    const char16_t* variable = m_tls                    ? u"LAUNCHER_TEST_HTTPS_PORT"
                               : kind == Kind::HttpIpv6 ? u"LAUNCHER_TEST_HTTP6_PORT"
                                                        : u"LAUNCHER_TEST_HTTP_PORT";
    m_port = PortFrom(variable);
    if (m_port != 0) {
        if (const auto root = platform::GetEnv(u"LAUNCHER_TEST_HTTP_ROOT"))
            m_root = fs::path(*root);
        return;
    }
#ifdef LAUNCHER_OPERATOR_SERVER
    auto U16 = [](const fs::path& path) { return path.u16string(); };
    m_scratch =
        fs::temp_directory_path() / ("platform-test-server-" + std::to_string(testsys::OwnProcessId()) +
                                     (m_tls                    ? "-tls"
                                      : kind == Kind::HttpIpv6 ? "-ipv6"
                                                               : ""));
    const fs::path& scratch = m_scratch;
    m_root = scratch / "www";
    fs::create_directories(m_root);
    std::vector<std::u16string> args{platform::FromUtf8(LAUNCHER_OPERATOR_SERVER),
                                     u"--exit-with-stdin",
                                     u"--host",
                                     platform::FromUtf8(m_host),
                                     u"--root",
                                     U16(m_root),
                                     u"--faults",
                                     platform::FromUtf8(LAUNCHER_HTTP_FAULTS)};
    if (m_tls) {
        const fs::path cert = scratch / "cert.pem", key = scratch / "key.pem";
        auto openssl = testsys::Child::Start(u"openssl", {u"req", u"-x509", u"-newkey", u"ec", u"-pkeyopt",
                                                          u"ec_paramgen_curve:prime256v1", u"-nodes",
                                                          u"-subj", u"/CN=127.0.0.1", u"-days", u"1",
                                                          u"-keyout", U16(key), u"-out", U16(cert)});
        // Without a certificate the server is not started: the port stays 0 and Missing() gives
        // this reason instead of the one below.
        if (!openssl || openssl->Wait(60s) != 0) {
            m_missing = "openssl could not make a certificate";
            return;
        }
        args.insert(args.end(), {u"--tls-cert", U16(cert), u"--tls-key", U16(key)});
    }
    m_child = testsys::Child::Start(u"python3", args);
    std::string line;
    // The child reports its port in its first line: "PORT 8123" gives 8123, read from the sixth
    // character on. Another line, or none within 20 seconds, leaves the port 0.
    if (m_child && m_child->ReadLine(line, 20s) && line.rfind("PORT ", 0) == 0)
        m_port = std::atoi(line.c_str() + 5);
#endif
    if (m_port == 0)
        m_missing =
            "no operator server on " + m_host + ": the test stage names it in " + platform::ToUtf8(variable);
}

platform::HttpGetRequest TestServer::Request(const std::string& target) const
{
    platform::HttpGetRequest request;
    request.secure = m_tls;
    request.host = m_host;
    request.port = m_port;
    request.target = target;
    return request;
}

void TestServer::WriteFile(const std::string& relative, const std::string& content) const
{
    const fs::path path = m_root / fs::path(platform::FromUtf8(relative)).make_preferred();
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Uses a connection of its own, so the one under test is not disturbed. The outcome is dropped: a
// failed request just yields whatever body arrived.
std::string TestServer::Stats() const
{
    platform::HttpConnection http;
    return Fetch(http, Request("/__stats")).body;
}

std::vector<std::string> RecordsOf(const std::string& stats, const std::string& target)
{
    // Each record starts with its request line: {"line": ..., "target": ..., ...}.
    std::vector<std::string> out;
    const std::string start = "{\"line\": ";
    // The closing quote is part of the search, so /a does not match a record of /ab. The target
    // must be spelled as it stands in the text.
    const std::string wanted = "\"target\": \"" + target + "\"";
    for (size_t at = stats.find(start); at != std::string::npos;) {
        // A record runs up to the next start, the last one to the end of the text; npos then ends
        // the loop.
        const size_t next = stats.find(start, at + 1);
        const std::string record =
            stats.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (record.find(wanted) != std::string::npos)
            out.push_back(record);
        at = next;
    }
    return out;
}

TestProxy& TestProxy::Get(Kind kind)
{
    static TestProxy http(Kind::Http);
    if (kind == Kind::Http)
        return http;
    if (kind == Kind::HttpLogin) {
        static TestProxy login(Kind::HttpLogin);
        return login;
    }
    static TestProxy socks5(Kind::Socks5);
    return socks5;
}

TestProxy::~TestProxy()
{
    m_child.reset();
    if (!m_scratch.empty()) {
        std::error_code ignored;
        fs::remove_all(m_scratch, ignored);
    }
}

TestProxy::TestProxy(Kind kind)
{
    const char16_t* port = kind == Kind::HttpLogin ? u"LAUNCHER_TEST_HTTP_PROXY_LOGIN_PORT"
                                                   : u"LAUNCHER_TEST_HTTP_PROXY_PORT";
    const char16_t* log = kind == Kind::HttpLogin ? u"LAUNCHER_TEST_HTTP_PROXY_LOGIN_LOG"
                                                  : u"LAUNCHER_TEST_HTTP_PROXY_LOG";
    // The variables chosen above name only the two HTTP proxies. A SOCKS5 one must not take the
    // plain proxy's port, so it skips the lookup and goes on to start its own.
    if (kind != Kind::Socks5) {
        m_port = PortFrom(port);
        if (m_port != 0) {
            if (const auto path = platform::GetEnv(log))
                m_log = fs::path(*path);
            return;
        }
    }
#ifdef LAUNCHER_TEST_PROXIES
    const char* name = kind == Kind::Http ? "http" : kind == Kind::HttpLogin ? "login" : "socks5";
    m_scratch = fs::temp_directory_path() /
                ("platform-test-proxy-" + std::to_string(testsys::OwnProcessId()) + "-" + name);
    fs::create_directories(m_scratch);
    m_log = m_scratch / "proxy.log";
    std::vector<std::u16string> args{platform::FromUtf8(LAUNCHER_TEST_PROXIES), u"--kind",
                                     kind == Kind::Socks5 ? u"socks5" : u"http", u"--log", m_log.u16string()};
    if (kind == Kind::HttpLogin)
        args.insert(args.end(), {u"--login", platform::FromUtf8(std::string(kUser) + ":" + kPassword)});
    m_child = testsys::Child::Start(u"python3", args);
    std::string line;
    if (m_child && m_child->ReadLine(line, 20s) && line.rfind("PORT ", 0) == 0)
        m_port = std::atoi(line.c_str() + 5);
#endif
    if (m_port == 0)
        m_missing = kind == Kind::Socks5 ? "no SOCKS5 proxy here"
                                         : "no proxy: the test stage names it in " + platform::ToUtf8(port);
}

// Reads the file anew at each call; a log that does not exist yet gives an empty text.
std::string TestProxy::Log() const
{
    std::ifstream in(m_log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
