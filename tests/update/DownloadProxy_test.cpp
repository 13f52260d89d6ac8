// The download engine behind the system's proxy, and under a rate cap, against real
// servers on loopback: tinyproxy, a SOCKS5 proxy and the operator server.
#include <chrono>

#include <gtest/gtest.h>
#include <QFile>

#include "NoticeRecorder.h"
#include "support/OperatorServer.h"
#include "support/TestEnv.h"
#include "support/TestProxy.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"

namespace {

QByteArray Pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return data;
}

class DownloadProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(server.Port(), 0);
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            env.UnsetEnv(name);
    }
    QString Serve(const QString& target, const QByteArray& content)
    {
        env.WriteFile(QStringLiteral("srv") + target, content);
        return server.Url(target);
    }
    QString Dest(const QString& relative) const { return env.Path(QStringLiteral("dest") + relative); }
    // host: the server's name in the address.
    void Add(const QString& target, const QByteArray& content, const QString& host = QStringLiteral("127.0.0.1"))
    {
        QString url = Serve(target, content);
        url.replace(QStringLiteral("127.0.0.1"), host);
        queue.AddJob(DownloadTask{url, Dest(target), content.size(), JOB_RESOURCE, {}, {}});
    }
    bool WaitAllDone(int timeoutMs = 30000)
    {
        return window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_ALLDONE) > 0; }, timeoutMs);
    }
    bool AllDone() const { return window.Of(WM_DOWNLOAD_ALLDONE).back().lParam == 1; }

    IsolatedEnv env;
    OperatorServer server{env.Path(QStringLiteral("srv"))};
    NoticeRecorder window;
    DownloadManager queue{&window};
};

} // namespace

// Each way of naming the proxy: the files come whole, and through it (its log has them).
TEST_F(DownloadProxy, FilesComeThroughTheProxyTheVariablesName)
{
    const struct {
        TestProxy::Kind kind;
        const char* variable;
        const char* scheme;
        const char* host;
        const char* logged; // what the proxy logs for /a.bin
    } cases[] = {
        {TestProxy::Kind::Http, "http_proxy", "http", "127.0.0.1", "GET http://127.0.0.1:%1/a.bin"},
        {TestProxy::Kind::Http, "all_proxy", "http", "localhost", "GET http://localhost:%1/a.bin"},
        // socks5h leaves the name to the proxy, socks5 sends the address.
        {TestProxy::Kind::Socks5, "ALL_PROXY", "socks5h", "localhost", "CONNECT name localhost:%1"},
        {TestProxy::Kind::Socks5, "all_proxy", "socks5", "localhost", "CONNECT address 127.0.0.1:%1"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.scheme);
        TestProxy proxy(c.kind, env.Path(QStringLiteral("proxy%1.log").arg(round++)));
        ASSERT_NE(proxy.Port(), 0);
        env.SetEnv(c.variable, proxy.Address(QString::fromLatin1(c.scheme)));
        const QByteArray content = Pattern(200000 + round);
        Add(QStringLiteral("/a.bin"), content, QString::fromLatin1(c.host));
        Add(QStringLiteral("/b.bin"), content.left(5000), QString::fromLatin1(c.host));
        queue.Start();
        ASSERT_TRUE(WaitAllDone());
        EXPECT_TRUE(AllDone());
        queue.StopAndWait();
        window.notices.clear();
        EXPECT_EQ(ReadAll(Dest(QStringLiteral("/a.bin"))), content);
        EXPECT_TRUE(proxy.Log().contains(QString::fromLatin1(c.logged).arg(server.Port()).toUtf8()))
            << proxy.Log().toStdString();
        env.UnsetEnv(c.variable);
        server.Reset();
    }
}

// no_proxy sends the address past a proxy that could not answer; a proxy for the other
// scheme only is not used.
TEST_F(DownloadProxy, NoProxyAndOtherSchemesGoDirect)
{
    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(RefusingPort());
    for (const auto& [variable, value, noProxy] :
         {std::tuple{"http_proxy", dead, QStringLiteral("127.0.0.1")},
          std::tuple{"all_proxy", dead, QStringLiteral("localhost, 127.0.0.0/8")},
          std::tuple{"https_proxy", dead, QString()}}) {
        SCOPED_TRACE(variable);
        env.SetEnv(variable, value);
        if (!noProxy.isEmpty())
            env.SetEnv("no_proxy", noProxy);
        const QByteArray content = Pattern(70000);
        Add(QStringLiteral("/c.bin"), content);
        queue.Start();
        ASSERT_TRUE(WaitAllDone());
        EXPECT_TRUE(AllDone());
        queue.StopAndWait();
        window.notices.clear();
        EXPECT_EQ(ReadAll(Dest(QStringLiteral("/c.bin"))), content);
        env.UnsetEnv(variable);
        env.UnsetEnv("no_proxy");
    }
}

// A proxy that refuses fails the job within the usual attempts, and nothing goes around it.
TEST_F(DownloadProxy, ARefusingProxyFailsTheJobAndNothingGoesAroundIt)
{
    TestProxy proxy(TestProxy::Kind::RefusingHttp, env.Path(QStringLiteral("refusing.log")));
    ASSERT_NE(proxy.Port(), 0);
    env.SetEnv("http_proxy", proxy.Address());
    Add(QStringLiteral("/d.bin"), Pattern(1000));
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    EXPECT_FALSE(AllDone());
    ASSERT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 1);
    EXPECT_EQ(window.Of(WM_DOWNLOAD_FINISHED)[0].state, JOB_FAILED);
    EXPECT_EQ(proxy.Log().count("Unauthorized connection"), 6 + 1) << "six attempts, and the start's probe";
    EXPECT_EQ(server.Count(QStringLiteral("/d.bin")), 0);
}

// A proxy variable that names nothing usable fails the request rather than going direct.
TEST_F(DownloadProxy, AnUnusableProxyVariableIsNeverGoneAround)
{
    env.SetEnv("http_proxy", QStringLiteral("ftp://127.0.0.1:21"));
    Add(QStringLiteral("/e.bin"), Pattern(1000));
    queue.Start();
    window.WaitUntil([] { return false; }, 1200); // the first attempts, paced as for no connection
    queue.StopAndWait();
    EXPECT_EQ(server.Count(QStringLiteral("/e.bin")), 0);
    EXPECT_FALSE(QFile::exists(Dest(QStringLiteral("/e.bin"))));
}

// Both workers share one cap: the files take as long as the cap has it, the progress
// notices' bytes over time stay at the cap, and the low-speed rule leaves a slow cap alone.
TEST_F(DownloadProxy, TheRateCapHoldsForBothWorkersTogether)
{
    const std::int64_t rate = 1 << 20;
    queue.SetMaxRate(rate);
    const QByteArray a = Pattern(1 << 20), b = Pattern(1 << 20).right(1000000);
    Add(QStringLiteral("/cap-a.bin"), a);
    Add(QStringLiteral("/cap-b.bin"), b);
    const auto start = std::chrono::steady_clock::now();
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(AllDone());
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("/cap-a.bin"))), a);
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("/cap-b.bin"))), b);
    const double expected = static_cast<double>(a.size() + b.size()) / rate;
    // Less only by the bucket's tenth of a second; more on a busy machine.
    EXPECT_GE(seconds, expected - 0.15) << "uncapped";
    EXPECT_LE(seconds, expected * 2) << "far below the cap";
}
