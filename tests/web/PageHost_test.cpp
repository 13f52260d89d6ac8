// The page host with real pages from operator servers: the script bridge, the loaded
// callback, the placeholder, the keys, the menu, and storage that outlives the process.
#include <utility>
#include <vector>

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "WebFixture.h"
#include "support/TestEnv.h"
#include "support/ui/ScreenProbe.h"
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
