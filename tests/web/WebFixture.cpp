/*
 * Builds the state the page tests share before the first test runs and takes it down after the
 * last. A global gtest environment makes the isolated user first, then the trace, then the two
 * servers, and writes the pages into the folders those servers were given. Tests reach all of it
 * through Web(), whose pointers are null outside that span. RunJs and RecordingHost turn
 * asynchronous script results and window messages into values a test can check.
 */
#include "WebFixture.h"

#include <gtest/gtest.h>

#include <QWebEnginePage>

#include "app/Trace.h"
#include "support/TestEnv.h"
#include "support/ui/ScreenProbe.h"
#include "support/OperatorServer.h"

namespace {

WebFixture g_web;

// FOREIGN is a placeholder that SetUp fills in, so the first iframe shares the page's origin and
// the second does not. The Early call runs while the body is still being parsed, before the load
// event.
const char kLoginPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>login</title></head>
<body style="margin:0; background: rgb(30, 140, 90)">
<input id="name" style="width: 150px">
<script>
  window.keys = [];
  document.getElementById('name').addEventListener('keydown', function (e) { window.keys.push(e.key); });
  document.addEventListener('contextmenu', function () { window.external.WebCallMicro('ContextMenu', ''); });
  window.addEventListener('message', function (e) {
    if (e.data === 'foreign-done') window.external.WebCallMicro('ForeignFrameDone', '');
  });
  window.external.WebCallMicro('Early', 'at once');
</script>
<iframe src="/frame.html" width="40" height="20"></iframe>
<iframe src="FOREIGN/foreign.html" width="40" height="20"></iframe>
</body></html>
)HTML";

const char kFramePage[] = R"HTML(<!doctype html><html><body><script>
  window.external.WebCallMicro('SameOriginFrame', 'from a frame');
</script></body></html>
)HTML";

// The call comes before the message to the parent, so once the parent reports ForeignFrameDone the
// foreign call has already been tried.
const char kForeignFramePage[] = R"HTML(<!doctype html><html><body><script>
  window.external.WebCallMicro('ForeignFrame', 'from an advert');
  parent.postMessage('foreign-done', '*');
</script></body></html>
)HTML";

const char kLandingPage[] = R"HTML(<!doctype html><html><body><script>
  window.external.WebCallMicro('Landing', 'from elsewhere');
</script></body></html>
)HTML";

// Reads the cookies before setting its own, so the value it reports is what an earlier load left
// behind.
const char kCookiePage[] = R"HTML(<!doctype html><html><body><script>
  var before = document.cookie;
  document.cookie = 'login=player1; max-age=86400; path=/';
  window.external.WebCallMicro('Cookie', before);
</script></body></html>
)HTML";

class WebEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_web.env = new IsolatedEnv;
        g_web.env->SetEnv("XDG_CACHE_HOME", g_web.env->Path("cache"));
        g_web.env->SetEnv("LAUNCHER_TRACE", "1");
        InitTrace(g_web.env->Path("log/"));
        g_web.login = new OperatorServer(g_web.env->Path("login"));
        g_web.foreign = new OperatorServer(g_web.env->Path("foreign"));
        ASSERT_NE(g_web.login->Port(), 0);
        ASSERT_NE(g_web.foreign->Port(), 0);
        const QByteArray foreign = g_web.foreign->Url(QString()).toUtf8();
        g_web.env->WriteFile("login/login.html", QByteArray(kLoginPage).replace("FOREIGN", foreign));
        g_web.env->WriteFile("login/frame.html", kFramePage);
        g_web.env->WriteFile("login/cookie.html", kCookiePage);
        g_web.env->WriteFile("foreign/foreign.html", kForeignFramePage);
        g_web.env->WriteFile("foreign/landing.html", kLandingPage);
        g_web.login->Fault("/moved.html", {{"fault", "redirect"}, {"to", g_web.ForeignUrl("/landing.html")}});
    }
    void TearDown() override
    {
        // The servers go before the environment that holds their folders, and the pointers are
        // cleared last.
        delete g_web.foreign;
        delete g_web.login;
        delete g_web.env;
        g_web = {};
    }
};

// gtest owns the environment and deletes it. Registering it from a static initializer puts it in
// place before the tests are run.
const auto* g_registered = ::testing::AddGlobalTestEnvironment(new WebEnvironment);

} // namespace

const WebFixture& Web() { return g_web; }

QString WebFixture::LoginUrl(const QString& path) const { return login->Url(path); }
QString WebFixture::ForeignUrl(const QString& path) const { return foreign->Url(path); }

QString WebFixture::TraceLog() const { return QString::fromUtf8(ReadAll(env->Path("log/launcher.log"))); }

QVariant RunJs(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    // The script's value arrives through a later callback. After ten seconds without one the check
    // fails and an invalid QVariant is returned.
    EXPECT_TRUE(WaitFor([&] { return done; }, 10000)) << script.toStdString();
    return result;
}

int RecordingHost::Count(UINT message) const
{
    int n = 0;
    for (const Message& m : messages)
        n += m.message == message ? 1 : 0;
    return n;
}

LRESULT RecordingHost::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    messages.push_back({message, wParam});
    return CDialogBase::WindowProc(message, wParam, lParam);
}
