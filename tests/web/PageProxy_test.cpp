// The login page follows the same proxy variables as the downloads: through tinyproxy or
// a SOCKS5 proxy on loopback (their logs show the page), past them for no_proxy, and to the
// message in the page's place when the proxy refuses or is not there. Each case runs the
// page host in a process of its own, as the browser reads its proxy once per process.
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include "WebFixture.h"
#include "support/OperatorServer.h"
#include "support/TestEnv.h"
#include "support/TestProxy.h"

namespace {

const char kPage[] = "<!doctype html><html><body>proxied page</body></html>";

struct Probed {
    int exitCode = -1;
    QByteArray output;
    qint64 ms = 0;
};

// The page host loads url with these variables (and no other proxy variable) until event.
Probed Probe(const QString& url, const QString& event, const std::map<QString, QString>& vars)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "QTWEBENGINE_CHROMIUM_FLAGS"})
        environment.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : vars)
        environment.insert(name, value);
    QProcess probe;
    probe.setProcessEnvironment(environment);
    QElapsedTimer elapsed;
    elapsed.start();
    probe.start(PAGE_PROBE, {url, event});
    Probed out;
    if (probe.waitForFinished(60000))
        out.exitCode = probe.exitCode();
    out.output = probe.readAllStandardOutput();
    out.ms = elapsed.elapsed();
    return out;
}

// An address of the login server no earlier run has in the browser's cache.
QString FreshUrl()
{
    return Web().LoginUrl("/proxied.html?" + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

} // namespace

TEST(PageProxy, ThePageComesThroughTheProxyTheVariablesName)
{
    Web().env->WriteFile("login/proxied.html", kPage);
    const struct {
        TestProxy::Kind kind;
        const char* variable;
        const char* scheme;
        const char* logged;
    } cases[] = {
        {TestProxy::Kind::Http, "http_proxy", "http", "GET http://127.0.0.1:%1/proxied.html?"},
        {TestProxy::Kind::Http, "all_proxy", "http", "GET http://127.0.0.1:%1/proxied.html?"},
        {TestProxy::Kind::Socks5, "ALL_PROXY", "socks5h", "CONNECT "},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        TestProxy proxy(c.kind, Web().env->Path(QString("page-proxy%1.log").arg(round++)));
        ASSERT_NE(proxy.Port(), 0);
        const Probed probed =
            Probe(FreshUrl(), "Loaded", {{c.variable, proxy.Address(QString::fromLatin1(c.scheme))}});
        EXPECT_EQ(probed.exitCode, 0);
        EXPECT_EQ(probed.output, "EVENT Loaded\t\n");
        EXPECT_TRUE(proxy.Log().contains(QString::fromLatin1(c.logged).arg(Web().login->Port()).toUtf8()))
            << proxy.Log().toStdString();
    }
}

// The proxy's login comes from the variable; without it the proxy refuses the page.
TEST(PageProxy, TheProxyLoginComesFromTheVariable)
{
    Web().env->WriteFile("login/proxied.html", kPage);
    TestProxy proxy(TestProxy::Kind::HttpLogin, Web().env->Path("page-login.log"));
    ASSERT_NE(proxy.Port(), 0);
    const QString address = QString("http://tester:pw@127.0.0.1:%1").arg(proxy.Port());
    EXPECT_EQ(Probe(FreshUrl(), "Loaded", {{"http_proxy", address}}).output, "EVENT Loaded\t\n");
    EXPECT_EQ(Probe(FreshUrl(), "Note", {{"http_proxy", proxy.Address()}}).output, "EVENT Note\t\n");
}

TEST(PageProxy, NoProxyAndAProxyForTheOtherSchemeLeaveThePageDirect)
{
    Web().env->WriteFile("login/proxied.html", kPage);
    const QString dead = QString("http://127.0.0.1:%1").arg(RefusingPort());
    for (const auto& vars : {std::map<QString, QString>{{"http_proxy", dead}, {"no_proxy", "127.0.0.1"}},
                             std::map<QString, QString>{{"all_proxy", dead}, {"NO_PROXY", ".example.org,127.0.0.0/8"}},
                             std::map<QString, QString>{{"https_proxy", dead}}}) {
        const Probed probed = Probe(FreshUrl(), "Loaded", vars);
        EXPECT_EQ(probed.output, "EVENT Loaded\t\n") << vars.begin()->first.toStdString();
    }
}

// The message stands in the page's place at once, not after the load's time-out.
TEST(PageProxy, ARefusingOrMissingProxyBringsTheMessage)
{
    Web().env->WriteFile("login/proxied.html", kPage);
    TestProxy refusing(TestProxy::Kind::RefusingHttp, Web().env->Path("page-refusing.log"));
    ASSERT_NE(refusing.Port(), 0);
    for (const QString& proxy : {refusing.Address(), QString("http://127.0.0.1:%1").arg(RefusingPort()),
                                 QString("ftp://127.0.0.1:21")}) {
        const int before = Web().login->Count("/proxied.html");
        const Probed probed = Probe(FreshUrl(), "Note", {{"http_proxy", proxy}});
        EXPECT_EQ(probed.output, "EVENT Note\t\n") << proxy.toStdString();
        EXPECT_LT(probed.ms, 12000) << proxy.toStdString();
        EXPECT_EQ(Web().login->Count("/proxied.html"), before) << "went around " << proxy.toStdString();
    }
    EXPECT_TRUE(refusing.Log().contains("Unauthorized connection from \"127.0.0.1\""));
}
