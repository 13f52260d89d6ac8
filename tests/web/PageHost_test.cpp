// The page host with real pages from operator servers: the script bridge, the loaded
// callback, the placeholder, the keys, the menu, and storage that outlives the process.
#include <iostream>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "WebFixture.h"
#include "support/TestEnv.h"
#include "support/ui/ScreenProbe.h"
#include "support/OperatorServer.h"
#include "windows/CHtmlContentDlg.h"

namespace {

using Events = std::vector<std::pair<QString, QString>>;

// The page host inside a recording parent, as the widget holds it.
struct HostedPage {
    RecordingHost host;
    CHtmlContentDlg page;
    Events events;
    int loaded = 0;

    explicit HostedPage(bool eventCallback = true)
    {
        host.setGeometry(200, 200, 400, 300);
        page.Create(&host);
        page.setGeometry(0, 0, 400, 300);
        page.SetLoadedCallback([this] { ++loaded; });
        if (eventCallback)
            ListenForEvents();
        host.show();
    }
    void ListenForEvents()
    {
        page.SetEventCallback(
            [this](const QString& name, const QString& params) { events.emplace_back(name, params); });
    }
    QWebEnginePage* Page() const { return page.View()->page(); }
    bool HasEvent(const QString& name) const
    {
        for (const auto& e : events)
            if (e.first == name)
                return true;
        return false;
    }
    bool WaitForEvent(const QString& name)
    {
        return WaitFor([&] { return HasEvent(name); }, 20000);
    }
};

// A page of the login's origin that goes to `to` (?to=&where=&click=): itself ("main"),
// from a frame of another origin over the whole page ("frame"), that frame sending the
// whole page there ("top"), or in a new window ("popup"); at once, or a moment after a
// click. It calls "Ready" once it is set up, and "Clicked" for each click that reached the
// part that goes.
const char kSchemePage[] = R"HTML(<!doctype html>
<html><body style="margin:0; height:100vh; background: rgb(30, 140, 90)"><script>
  var q = new URLSearchParams(location.search);
  var to = q.get('to'), where = q.get('where'), click = q.get('click') === '1';
  function go() { if (where === 'popup') window.open(to); else location.href = to; }
  if (where === 'frame' || where === 'top') {
    window.addEventListener('message', function (e) {
      if (e.data === 'frame-ready') window.external.WebCallMicro('Ready', '');
      if (e.data === 'frame-clicked') window.external.WebCallMicro('Clicked', '');
    });
    var f = document.createElement('iframe');
    f.src = 'FOREIGN/scheme-frame.html' + location.search;
    f.style.cssText = 'border:0; position:fixed; left:0; top:0; width:100%; height:100%';
    document.body.appendChild(f);
  } else {
    if (click) document.addEventListener('click', function () {
      window.external.WebCallMicro('Clicked', '');
      setTimeout(go, 300);
    });
    else setTimeout(go, 100);
    window.external.WebCallMicro('Ready', '');
  }
</script></body></html>
)HTML";

const char kSchemeFrame[] = R"HTML(<!doctype html>
<html><body style="margin:0; height:100vh"><script>
  var q = new URLSearchParams(location.search);
  var to = q.get('to'), click = q.get('click') === '1';
  function go() { if (q.get('where') === 'top') top.location.href = to; else location.href = to; }
  if (click) document.addEventListener('click', function () {
    parent.postMessage('frame-clicked', '*');
    setTimeout(go, 300);
  });
  else setTimeout(go, 100);
  parent.postMessage('frame-ready', '*');
</script></body></html>
)HTML";

bool WaitForLoadOf(QWebEnginePage* page, const QString& url)
{
    bool finished = false;
    auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, [&] { finished = true; });
    const bool ok = WaitFor([&] { return finished && page->url().toString() == url; }, 20000);
    QObject::disconnect(connection);
    return ok;
}

} // namespace

TEST(PageHost, DeliversExactlyThePagesTextsOnceACallbackIsSet)
{
    HostedPage hosted(false);
    hosted.page.Navigate(Web().LoginUrl("/login.html"));
    ASSERT_TRUE(WaitFor([&] { return hosted.loaded == 1; }, 20000));
    Settle(1000); // the page's own calls at load ("Early", the frame's) meet no callback

    hosted.ListenForEvents();
    const QString params = QString::fromUtf8("Platform=web&Account=玩家01;Sign=\"q\" 'é'\\n");
    RunJs(hosted.Page(), QString::fromUtf8(R"(
        window.external.WebCallMicro('ClickLoginBtn', 'Platform=web&Account=玩家01;Sign="q" \'é\'\\n');
        window.external.WebCallMicro('SomethingElse', 42);
        window.external.WebCallMicro('NoParams');
    )"));
    ASSERT_TRUE(hosted.WaitForEvent("NoParams"));
    EXPECT_EQ(hosted.events, (Events{{"ClickLoginBtn", params}, {"SomethingElse", "42"}, {"NoParams", ""}}));
}

TEST(PageHost, OnlyTheLoginPagesOriginMayCallAndOnlyItsLoadCounts)
{
    HostedPage hosted;
    const QString login = Web().LoginUrl("/login.html");
    hosted.page.Navigate(login);
    // The page calls at its first line, before the channel is up: the call waits for it.
    ASSERT_TRUE(hosted.WaitForEvent("ForeignFrameDone"));
    ASSERT_TRUE(hosted.WaitForEvent("SameOriginFrame"));
    EXPECT_TRUE(hosted.HasEvent("Early"));
    EXPECT_FALSE(hosted.HasEvent("ForeignFrame")) << "a frame of another origin is refused";
    EXPECT_TRUE(WaitFor([&] { return hosted.loaded == 1; }));
    Settle(300);
    EXPECT_EQ(hosted.loaded, 1) << "the frames' loads do not count";

    // Redirected to another origin: its calls are dropped and its load is not the login's.
    hosted.page.Navigate(Web().LoginUrl("/moved.html"));
    ASSERT_TRUE(WaitForLoadOf(hosted.Page(), Web().ForeignUrl("/landing.html")));
    RunJs(hosted.Page(), "window.external.WebCallMicro('FromLanding', 'x')");
    hosted.events.clear();
    hosted.page.Navigate(login);
    ASSERT_TRUE(hosted.WaitForEvent("Early"));
    EXPECT_FALSE(hosted.HasEvent("Landing"));
    EXPECT_FALSE(hosted.HasEvent("FromLanding"));
    EXPECT_TRUE(WaitFor([&] { return hosted.loaded == 2; }));
    EXPECT_EQ(hosted.loaded, 2) << "one more for the login page, none for the redirect";
}

TEST(PageHost, AnEmptyAddressKeepsThePlaceholderAndLoadsNothing)
{
    HostedPage hosted;
    hosted.page.Navigate(QString());
    ASSERT_TRUE(WaitFor([&] {
        return RunJs(hosted.Page(), "document.body ? document.body.id : ''").toString() == "CHtmlContentDlg";
    }));
    EXPECT_EQ(RunJs(hosted.Page(), "getComputedStyle(document.body).backgroundColor").toString(),
              "rgb(211, 211, 211)");
    // The picture comes from the program's own folder.
    EXPECT_EQ(
        RunJs(hosted.Page(), "getComputedStyle(document.body).backgroundImage").toString(),
        "url(\"" +
            QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/res/skin/htmlBg.jpg").toString() +
            "\")");
    Settle(300);
    EXPECT_EQ(hosted.loaded, 0);
    EXPECT_EQ(hosted.page.GetCurrentUrl(), QString());
}

TEST(PageHost, EscAndAltF4AskToLeaveOnceEnterAndTheRightButtonAreTaken)
{
    HostedPage hosted;
    hosted.page.Navigate(Web().LoginUrl("/login.html"));
    ASSERT_TRUE(WaitFor([&] { return hosted.loaded == 1; }, 20000));
    RunJs(hosted.Page(), "document.getElementById('name').focus()");
    QWidget* input = hosted.page.View()->focusProxy();
    ASSERT_NE(input, nullptr);
    input->setFocus();

    QTest::keyClick(input, Qt::Key_A);
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(WaitFor([&] { return RunJs(hosted.Page(), "window.keys.join(',')").toString() == "a"; }))
        << "keys reach the page, Enter does not";

    QTest::keyClick(input, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return hosted.host.Count(WM_EXIT_REQUEST) == 1; }));
    QTest::keyClick(input, Qt::Key_F4, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return hosted.host.Count(WM_EXIT_REQUEST) == 2; }));
    Settle(200);
    EXPECT_EQ(hosted.host.Count(WM_EXIT_REQUEST), 2);
    for (const auto& m : hosted.host.messages)
        EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(RunJs(hosted.Page(), "window.keys.filter(k => k != 'Alt').join(',')").toString(), "a")
        << "Esc and F4 never reach the page";

    // The real right button over the page: no menu, and the page never hears of it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hosted.host));
    ASSERT_TRUE(PointerClick(hosted.host.mapToGlobal(QPoint(300, 200)), 3));
    Settle(500);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(hosted.HasEvent("ContextMenu"));
}

TEST(PageHost, CookiesOfTheLoginPageSurviveIntoTheNextProcess)
{
    auto run = [](const char* expectedLine) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(PAGE_PROBE, {Web().LoginUrl("/cookie.html"), "Cookie"});
        EXPECT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_EQ(probe.readAllStandardOutput(), QByteArray(expectedLine));
    };
    run("EVENT Cookie\t\n");
    run("EVENT Cookie\tlogin=player1\n");

    // Kept in the user's data folder (XDG_DATA_HOME), under the program's name.
    EXPECT_TRUE(QFileInfo::exists(Web().env->Path("data/page_probe/QtWebEngine/LoginPage/Cookies")));
}

// Addresses of schemes the browser does not know go to the desktop's handler (xdg-open
// here): a fake one first on PATH records any call.
TEST(PageHost, OtherSchemesNeverReachTheDesktopFromAnyFrameClickedOrNotAndAreTraced)
{
    IsolatedEnv env;
    const QString called = env.Path("xdg-open-called");
    const QString fake = env.WriteFile("bin/xdg-open", "#!/bin/sh\necho \"$@\" >> '" + called.toUtf8() + "'\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.SetEnv("PATH", env.Path("bin") + ":" + QString::fromLocal8Bit(qgetenv("PATH")));
    env.UnsetEnv("BROWSER");
    env.UnsetEnv("DEFAULT_BROWSER");
    Web().env->WriteFile("login/scheme.html",
                         QByteArray(kSchemePage).replace("FOREIGN", Web().ForeignUrl(QString()).toUtf8()));
    Web().env->WriteFile("foreign/scheme-frame.html", kSchemeFrame);

    HostedPage hosted;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hosted.host));
    int newWindows = 0;
    QObject::connect(hosted.Page(), &QWebEnginePage::newWindowRequested,
                     [&](QWebEngineNewWindowRequest&) { ++newWindows; });
    struct Case {
        const char* scheme;
        const char* where;
        bool click;
    } cases[] = {
        {"adscheme", "main", false}, {"smb", "main", false},    {"adscheme", "main", true},
        {"smb", "main", true},       {"adscheme", "frame", false}, {"smb", "frame", false},
        {"adscheme", "frame", true}, {"smb", "frame", true},    {"adscheme", "top", true},
        {"adscheme", "popup", true},
    };
    for (const Case& c : cases) {
        const QString to = QStringLiteral("%1://%2-%3").arg(c.scheme, c.where, c.click ? "click" : "at-once");
        const std::string what = to.toStdString();
        QUrlQuery query;
        query.addQueryItem("to", to);
        query.addQueryItem("where", c.where);
        query.addQueryItem("click", c.click ? "1" : "0");
        QUrl url(Web().LoginUrl("/scheme.html"));
        url.setQuery(query);
        hosted.events.clear();
        hosted.page.Navigate(url.toString());
        ASSERT_TRUE(hosted.WaitForEvent("Ready")) << what;
        if (c.click) {
            // The browser takes no input until the new page has been drawn: clicked until
            // one arrives.
            bool clicked = false;
            for (int i = 0; i < 20 && !clicked; ++i) {
                ASSERT_TRUE(PointerClick(hosted.host.mapToGlobal(QPoint(200, 150))));
                clicked = WaitFor([&] { return hosted.HasEvent("Clicked"); }, 500);
            }
            ASSERT_TRUE(clicked) << what;
        }
        if (QLatin1String(c.where) == QLatin1String("popup")) {
            EXPECT_TRUE(WaitFor([&] { return newWindows == 1; })) << what << ": asked for, and refused as ever";
        } else {
            EXPECT_TRUE(WaitFor([&] { return Web().TraceLog().contains("拒绝跳转页面 Url: " + to); }, 10000))
                << what << ": the refusal is traced";
        }
        Settle(300);
        EXPECT_FALSE(QFileInfo::exists(called)) << what << ": handed to the desktop";
    }
    Settle(1000);
    EXPECT_FALSE(QFileInfo::exists(called)) << ReadAll(called).toStdString();
    if (HasFailure())
        std::cerr << Web().TraceLog().toStdString();
    EXPECT_EQ(hosted.Page()->url().port(), Web().login->Port()) << "the login's page stays";
}

// The page is shown only for the address asked for, as text; when the load ends elsewhere
// both addresses are traced, so an operator can see why the page stays hidden.
TEST(PageHost, ALoadThatEndsAtAnotherAddressKeepsThePageHiddenAndTracesBoth)
{
    HostedPage hosted;
    const QString login = Web().LoginUrl("/login.html");
    struct Case {
        QString requested;
        QString loaded;
    } cases[] = {
        {Web().LoginUrl("/moved.html"), Web().ForeignUrl("/landing.html")}, // redirected
        {QString(login).replace("http://", "HTTP://"), login},              // another letter case
    };
    for (const Case& c : cases) {
        hosted.page.Navigate(c.requested);
        ASSERT_TRUE(WaitForLoadOf(hosted.Page(), c.loaded)) << c.requested.toStdString();
        const QString traced = QStringLiteral("指定: %1, 加载: %2").arg(c.requested, c.loaded);
        EXPECT_TRUE(WaitFor([&] { return Web().TraceLog().contains(traced); })) << traced.toStdString();
    }
    Settle(300);
    EXPECT_EQ(hosted.loaded, 0);

    hosted.page.Navigate(login);
    ASSERT_TRUE(WaitFor([&] { return hosted.loaded == 1; }, 20000));
    EXPECT_FALSE(Web().TraceLog().contains("指定: " + login)) << "the same address shows the page, no more";
}
