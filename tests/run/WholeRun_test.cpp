// Whole runs of the launcher against the demo operator, as separate processes on the
// test's X screen: the demo page logs in by itself (or the test plays the player), the
// update runs for real, and the game records how it was started.
#include <filesystem>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include "DemoRun.h"
#include "app/AppDatas.h"
#include "platform/FileIdentity.h"
#include "update/DigestRecord.h"

namespace {

QByteArray Md5(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Md5).toHex();
}

void Pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

// The demo's resources of the packs a login without LoadFullPack gets.
const QStringList kResources{QStringLiteral("res/first/hello.txt"), QStringLiteral("res/maps/town map.dat")};

} // namespace

// A fresh install runs the package once, fetches every resource whole and starts the game
// once, in its own folder, with exactly the parameter map; the launcher ends with 0. A
// second run fetches only the resource that changed and runs no package.
TEST(WholeRun, FreshInstallThenOnlyWhatChanged)
{
    DemoRun run(true);
    run.Start();
    ASSERT_EQ(run.WaitForExit(0, 120), 0) << run.Trace().toStdString();

    EXPECT_EQ(run.UnpackRuns(), 1);
    QStringList starts = run.GameStarts();
    ASSERT_EQ(starts.size(), 1);
    const QStringList started = starts[0].split(QLatin1Char('\t'));
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(started[0], run.Installed(QStringLiteral("bin")));
    const QRegularExpression params(QRegularExpression::anchoredPattern(
        QStringLiteral("Account=player1;Ext=;LauncherFilePath=%1;LoadFullPack=false;LoginTime=\\d+;"
                       "Platform=demo;Server=demo;Sign=demo-sign;Zone=1;")
            .arg(QRegularExpression::escape(run.env.Path(QStringLiteral("demo/L/launcher"))))));
    EXPECT_TRUE(params.match(started[1]).hasMatch()) << started[1].toStdString();
    for (const QString& file : kResources)
        EXPECT_EQ(Md5(run.Installed(QStringLiteral("bin/") + file)), Md5(run.Operator(file)))
            << file.toStdString();
    EXPECT_FALSE(QFile::exists(run.Installed(QStringLiteral("bin/res/full/world.bin")))) << "a full pack";

    AppDatas record;
    record.m_strGameID = QStringLiteral("xolt-demo");
    record.ReadInstallInfo();
    EXPECT_EQ(record.m_strInstallPath, run.Installed(QStringLiteral("bin/game")));
    EXPECT_EQ(record.m_strVersion, QStringLiteral("1.0.0"));
    EXPECT_EQ(record.m_strMD5,
              QString::fromLatin1(Md5(run.Operator(QStringLiteral("client/client_setup.sh")))));

    run.ChangeResource(QStringLiteral("res/first/hello.txt"), "the first pack, changed\n");
    run.Start();
    ASSERT_EQ(run.WaitForExit(1, 120), 0) << run.Trace().toStdString();
    EXPECT_EQ(run.server->Count(QStringLiteral("/client/client_setup.sh")), 1);
    EXPECT_EQ(run.UnpackRuns(), 1);
    EXPECT_EQ(run.server->Count(QStringLiteral("/res/first/hello.txt")), 2);
    EXPECT_EQ(run.server->Count(QStringLiteral("/res/maps/town+map.dat")), 1);
    EXPECT_EQ(ReadAll(run.Installed(QStringLiteral("bin/res/first/hello.txt"))), "the first pack, changed\n");
    EXPECT_EQ(run.GameStarts().size(), 2);

    // A file damaged behind the digest record's back (the record made to say it is whole):
    // a plain start trusts the record, launcher --verify finds it and fetches only it.
    const QString hello = run.Installed(QStringLiteral("bin/res/first/hello.txt"));
    run.env.WriteFile(hello.mid(run.env.Root().size() + 1), "THE FIRST PACK, CHANGED\n");
    const QString recordPath = DigestRecordPath(QStringLiteral("xolt-demo"));
    auto digests = ReadDigestRecord(recordPath, run.Installed(QStringLiteral("bin")));
    ASSERT_TRUE(digests);
    ASSERT_EQ(digests->files.count(hello), 1u);
    digests->files[hello].identity = *platform::IdentifyFile(hello.toStdU16String());
    ASSERT_TRUE(WriteDigestRecord(recordPath, run.Installed(QStringLiteral("bin")), digests->files));
    std::filesystem::last_write_time(recordPath.toStdString(),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));
    run.Start();
    ASSERT_EQ(run.WaitForExit(2, 120), 0) << run.Trace().toStdString();
    EXPECT_EQ(run.server->Count(QStringLiteral("/res/first/hello.txt")), 2) << "the record is trusted";
    run.Start({}, {QStringLiteral("--verify")});
    ASSERT_EQ(run.WaitForExit(3, 120), 0) << run.Trace().toStdString();
    EXPECT_EQ(run.server->Count(QStringLiteral("/res/first/hello.txt")), 3);
    EXPECT_EQ(run.server->Count(QStringLiteral("/res/maps/town+map.dat")), 1) << "only the damaged file";
    EXPECT_EQ(ReadAll(hello), "the first pack, changed\n");
    EXPECT_EQ(run.GameStarts().size(), 4);
}

// A download that fails shows its box; once the player has closed it the launcher ends
// with 0 and no game starts.
TEST(WholeRun, ADownloadFailureShowsTheBoxAndEndsWithoutTheGame)
{
    DemoRun run(true);
    run.server->Fault(QStringLiteral("/client/client_setup.sh"),
                      QJsonObject{{"fault", "status"}, {"status", 404}});
    run.Start();
    ASSERT_TRUE(run.WaitForWindow(QStringLiteral("Error"), 120)) << run.Trace().toStdString();
    EXPECT_TRUE(run.Running());
    ASSERT_TRUE(run.PressInWindow(QStringLiteral("Error"), QStringLiteral("Return")));
    EXPECT_EQ(run.WaitForExit(0, 30), 0);
    EXPECT_EQ(run.server->Count(QStringLiteral("/client/client_setup.sh")), 6);
    EXPECT_TRUE(run.GameStarts().isEmpty());
    EXPECT_EQ(run.UnpackRuns(), 0);
}

// A second launcher hands "Show" to the first and ends at once. The first, at its login,
// keeps its one login window; during its update it passes the request over and goes on.
TEST(WholeRun, ASecondLauncherEndsAndTheFirstGoesOn)
{
    {
        DemoRun run(false);
        run.Start();
        ASSERT_TRUE(run.WaitForTrace(QStringLiteral("页面加载完成")));
        const int second = run.Start();
        EXPECT_EQ(run.WaitForExit(second, 30), 0);
        Pause(500);
        EXPECT_TRUE(run.Running(0));
        EXPECT_EQ(run.TraceCount(QStringLiteral("创建网页窗口")), 1);
    }
    DemoRun run(true);
    run.server->Fault(QStringLiteral("/res/maps/town+map.dat"),
                      QJsonObject{{"fault", "slow"}, {"rate", 400000}});
    run.Start();
    ASSERT_TRUE(run.WaitForTrace(QStringLiteral("准备更新")));
    const int second = run.Start();
    EXPECT_EQ(run.WaitForExit(second, 30), 0);
    EXPECT_TRUE(run.Running(0)) << "the update goes on";
    EXPECT_EQ(run.WaitForExit(0, 120), 0);
    EXPECT_EQ(run.TraceCount(QStringLiteral("创建网页窗口")), 1) << "no login window during the update";
    EXPECT_EQ(run.GameStarts().size(), 1);
}

// The Close button asks; Cancel keeps everything. Esc in the page asks once; OK ends the
// launcher with 0.
TEST(WholeRun, CloseAndEscAskFirst)
{
    DemoRun run(false);
    run.Start();
    ASSERT_TRUE(run.WaitForTrace(QStringLiteral("页面加载完成")));
    Pause(500);
    const QPoint close = DemoRun::LoginPoint(716 + 13, 20 + 13);
    ASSERT_TRUE(
        run.Xdotool({"mousemove", QString::number(close.x()), QString::number(close.y()), "click", "1"}));
    ASSERT_TRUE(run.WaitForWindow(QStringLiteral("退出")));
    EXPECT_EQ(run.Windows(QStringLiteral("退出")).size(), 1);
    ASSERT_TRUE(run.PressInWindow(QStringLiteral("退出"), QStringLiteral("Escape")));
    Pause(700);
    EXPECT_TRUE(run.Running());
    EXPECT_TRUE(run.Windows(QStringLiteral("退出")).isEmpty());

    const QPoint page = DemoRun::LoginPoint(30 + 60, 76 + 60);
    ASSERT_TRUE(
        run.Xdotool({"mousemove", QString::number(page.x()), QString::number(page.y()), "click", "1"}));
    Pause(300);
    ASSERT_TRUE(run.Xdotool({"key", "Escape"}));
    ASSERT_TRUE(run.WaitForWindow(QStringLiteral("退出")));
    Pause(700);
    EXPECT_EQ(run.Windows(QStringLiteral("退出")).size(), 1) << "asked once";
    ASSERT_TRUE(run.PressInWindow(QStringLiteral("退出"), QStringLiteral("Return")));
    EXPECT_EQ(run.WaitForExit(0, 30), 0);
    EXPECT_TRUE(run.GameStarts().isEmpty());
}

// With a system tray on the screen, the icon's menu "退出" ends the launcher at once,
// without a question.
TEST(WholeRun, TheTrayMenusExitEndsWithoutAQuestion)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "no system tray program (trayer) on this machine";
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {"--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                          "--width", "120", "--height", "32", "--transparent", "false"});
    ASSERT_TRUE(tray.waitForStarted());
    DemoRun run(false);
    run.Start();
    ASSERT_TRUE(run.WaitForTrace(QStringLiteral("页面加载完成")));
    // The icon is the window the tray panel holds.
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {"-root", "-tree"});
    tree.waitForFinished();
    const QString windows = QString::fromUtf8(tree.readAllStandardOutput());
    const QRegularExpression icon(QStringLiteral("0x[0-9a-f]+ \"launcher\".*\\s\\+(\\d+)\\+(\\d+)$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch at = icon.match(windows, windows.indexOf(QStringLiteral("\"panel\"")));
    ASSERT_TRUE(at.hasMatch()) << windows.toStdString();
    const int x = at.captured(1).toInt() + 8, y = at.captured(2).toInt() + 8;
    ASSERT_TRUE(run.Xdotool({"mousemove", QString::number(x), QString::number(y), "click", "3"}));
    Pause(700);
    ASSERT_TRUE(run.Xdotool({"key", "Up", "Return"})); // the menu's last item: "退出"
    EXPECT_EQ(run.WaitForExit(0, 30), 0);
    EXPECT_TRUE(run.Windows(QStringLiteral("退出")).isEmpty());
    tray.kill();
    tray.waitForFinished();
}

// Under a window manager the login window is one taskbar entry (the picture: a normal
// window of its own with the skin's icon; the widget a tool window over it): the Min
// button minimises both, and bringing the entry back restores both.
TEST(WholeRun, MinimiseAndRestoreThroughTheTaskbarEntry)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "no window manager (openbox) on this machine";
    QProcess manager;
    manager.start(QStringLiteral("openbox"), {});
    ASSERT_TRUE(manager.waitForStarted());
    Pause(1000);
    DemoRun run(false);
    run.Start();
    ASSERT_TRUE(run.WaitForTrace(QStringLiteral("页面加载完成")));
    Pause(1000);

    const auto property = [&](const QString& window, const QString& name) {
        QProcess p;
        p.start(QStringLiteral("xprop"), {"-id", window, name});
        p.waitForFinished();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {"search", "--onlyvisible", "--pid", QString::number(run.Launcher().processId())});
    search.waitForFinished();
    const QStringList windows =
        QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QStringList entries;
    for (const QString& window : windows) {
        if (property(window, "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_NORMAL") &&
            property(window, "WM_TRANSIENT_FOR").contains("not found"))
            entries << window;
    }
    ASSERT_EQ(entries.size(), 1) << windows.join(' ').toStdString();
    EXPECT_TRUE(property(entries[0], "_NET_WM_ICON").contains("Icon ("));
    EXPECT_TRUE(property(entries[0], "_NET_WM_NAME").contains("\"XOLT Demo\"")) << "titled with the game's name";

    const QPoint min = DemoRun::LoginPoint(684 + 13, 20 + 13);
    ASSERT_TRUE(run.Xdotool({"mousemove", QString::number(min.x()), QString::number(min.y()), "click", "1"}));
    Pause(1500);
    for (const QString& window : windows)
        EXPECT_TRUE(property(window, "WM_STATE").contains("Iconic")) << window.toStdString();

    ASSERT_TRUE(run.Xdotool({"windowactivate", "--sync", entries[0]}));
    Pause(1500);
    for (const QString& window : windows)
        EXPECT_TRUE(property(window, "WM_STATE").contains("Normal")) << window.toStdString();
    EXPECT_TRUE(run.Running());
    manager.kill();
    manager.waitForFinished();
}
