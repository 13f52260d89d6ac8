#pragma once
// The operator server (tools/operator_server.py) on loopback for the HTTP tests, with the
// faults of tests/platform/http_faults.json. Under Wine the test stage starts it and names
// it in LAUNCHER_TEST_HTTP_PORT, with its folder (as a Windows path) in
// LAUNCHER_TEST_HTTP_ROOT, a TLS one whose certificate nobody vouches for in
// LAUNCHER_TEST_HTTPS_PORT, and one on the IPv6 loopback address in
// LAUNCHER_TEST_HTTP6_PORT; elsewhere a test starts its own with python3 (and openssl for
// the certificate).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/HttpConnection.h"
#include "support/TestSystem.h"

// What one request brought: the outcome, the response's facts and the body.
struct Fetched {
    platform::HttpOutcome outcome = platform::HttpOutcome::Failed;
    bool haveStatus = false;
    std::int64_t status = 0;
    bool haveLength = false;
    std::int64_t length = 0;
    std::string body;
    std::string error;
};

// Begins and finishes one request on the connection, keeping the whole body.
Fetched Fetch(platform::HttpConnection& http, const platform::HttpGetRequest& request);
// Fills a Fetched from the connection once a request has ended.
void TakeFacts(const platform::HttpConnection& http, platform::HttpOutcome outcome, Fetched& out);

class TestServer {
public:
    enum class Kind { Http, UntrustedHttps, HttpIpv6 };
    // The server of that kind for this test program, started on first use.
    static TestServer& Get(Kind kind);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Why no server is at hand; empty when there is one.
    const std::string& Missing() const { return m_missing; }
    // A GET of that target (already encoded) from this server, with nothing else set.
    platform::HttpGetRequest Request(const std::string& target) const;
    // Writes a file into the served folder; `relative` is UTF-8 with "/" between folders.
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string Stats() const; // the text of /__stats

private:
    explicit TestServer(Kind kind);
    std::unique_ptr<testsys::Child> m_child;
    std::filesystem::path m_scratch; // a server of our own: its folder and certificate
    bool m_tls = false;
    std::string m_host; // the loopback address it listens on
    int m_port = 0;
    std::filesystem::path m_root;
    std::string m_missing;
};

// The records of one request target in a /__stats text, oldest first.
std::vector<std::string> RecordsOf(const std::string& stats, const std::string& target);

// A proxy on loopback for the HTTP tests (tests/support/proxies.py): tinyproxy, one that
// asks for the login kProxyLogin, or (natively only) a SOCKS5 proxy; each logs what it
// passes on. Under Wine the test stage starts the first two and names them in
// LAUNCHER_TEST_HTTP_PROXY_PORT and LAUNCHER_TEST_HTTP_PROXY_LOGIN_PORT, their logs (as
// Windows paths) in LAUNCHER_TEST_HTTP_PROXY_LOG and LAUNCHER_TEST_HTTP_PROXY_LOGIN_LOG.
class TestProxy {
public:
    enum class Kind { Http, HttpLogin, Socks5 };
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "pw";
    static TestProxy& Get(Kind kind);
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    const std::string& Missing() const { return m_missing; }
    int Port() const { return m_port; }
    std::string Log() const; // what it logged so far

private:
    explicit TestProxy(Kind kind);
    std::unique_ptr<testsys::Child> m_child;
    std::filesystem::path m_scratch;
    std::filesystem::path m_log;
    int m_port = 0;
    std::string m_missing;
};
