// The launcher's own texts in the language game.xml asks for: the Chinese texts as written
// by default, English with Language "en". The screens are saved with LAUNCHER_SCREENSHOTS.
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include "DemoRun.h"
#include "support/ui/ScreenProbe.h"

namespace {

void Pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

bool Click(const DemoRun& run, int x, int y)
{
    const QPoint at = DemoRun::LoginPoint(x, y);
    return run.Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

} // namespace

// The login page cannot be reached at first, then loads; Close asks; the login starts the
// update: the client package comes slowly, a resource cannot be fetched. In each language
// the question's caption is its own, and the run ends the same way.
TEST(Language, ChineseByDefaultEnglishWhenAsked)
{
    struct Case {
        QStringList demo;
        const char* name;
        const char* exitCaption;
        const char* otherCaption;
        const char* traced;
    } cases[] = {
        {{"--client-mib", "2"}, "zh", "退出", "Exit", "界面语言: zh_CN (zh_CN)"},
        {{"--client-mib", "2", "--lang", "en"}, "en", "Exit", "退出", "界面语言: en (en)"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QString exitCaption = QString::fromUtf8(c.exitCaption);
        DemoRun run(false, c.demo);
        run.server->Fault("/login.html", QJsonObject{{"fault", "status"}, {"status", 503}, {"times", 1}});
        run.server->Fault("/client/client_setup.sh", QJsonObject{{"fault", "slow"}, {"rate", 400000}});
        run.server->Fault("/res/maps/town+map.dat", QJsonObject{{"fault", "status"}, {"status", 404}});
        run.Start();
        ASSERT_TRUE(run.WaitForTrace(QString::fromUtf8(c.traced), 30)) << run.Trace().toStdString();
        // The message in the page's place until the retry loads the page.
        ASSERT_TRUE(run.WaitForTrace(QStringLiteral("跳转页面"), 30));
        Pause(3000);
        SaveScreenshot("language-" + name + "-login-unreachable");
        ASSERT_TRUE(run.WaitForTrace(QStringLiteral("页面加载完成"), 40)) << run.Trace().toStdString();
        Pause(1500);
        SaveScreenshot("language-" + name + "-login");

        ASSERT_TRUE(Click(run, 716 + 13, 20 + 13));
        ASSERT_TRUE(run.WaitForWindow(exitCaption)) << c.name;
        Pause(500);
        EXPECT_TRUE(run.Windows(QString::fromUtf8(c.otherCaption)).isEmpty()) << c.name;
        SaveScreenshot("language-" + name + "-exit-question");
        ASSERT_TRUE(run.PressInWindow(exitCaption, QStringLiteral("Escape")));
        Pause(500);

        // The demo page's login button.
        ASSERT_TRUE(Click(run, 380, 327));
        ASSERT_TRUE(run.WaitForTrace(QStringLiteral("显示更新窗口"), 30)) << run.Trace().toStdString();
        Pause(2500);
        EXPECT_TRUE(run.Windows(QStringLiteral("Error")).isEmpty());
        SaveScreenshot("language-" + name + "-update");
        ASSERT_TRUE(run.WaitForWindow(QStringLiteral("Error"), 120)) << run.Trace().toStdString();
        Pause(500);
        SaveScreenshot("language-" + name + "-download-failed");
        ASSERT_TRUE(run.PressInWindow(QStringLiteral("Error"), QStringLiteral("Return")));
        EXPECT_EQ(run.WaitForExit(0, 30), 0) << c.name;
        EXPECT_TRUE(run.GameStarts().isEmpty());
    }
}
