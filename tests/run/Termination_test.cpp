// A logout or a shutdown ends the launcher with SIGTERM or SIGHUP: it is the close command
// without the question, so the launcher releases everything in order and ends with 0.
#include <csignal>

#include <QDirIterator>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include "DemoRun.h"

namespace {

// The list's download in progress: the file it is received into beside the list's place
// (".list.xml.XXXXXX" in the user's private folder), wherever under the test's folders.
QStringList ListDownloads(const IsolatedEnv& env)
{
    QStringList found;
    QDirIterator files(env.Root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (files.fileName().startsWith(QStringLiteral(".list.xml")))
            found << path;
    }
    return found;
}

bool Signal(DemoRun& run, int index, int signal)
{
    return ::kill(static_cast<pid_t>(run.Launcher(index).processId()), signal) == 0;
}

} // namespace

// At the login window: SIGTERM ends the launcher with 0 through its close handling, and the
// next launcher starts as the first (its own login window), which SIGHUP ends the same way.
TEST(Termination, AtTheLoginWindowTheLauncherClosesAndTheNextStartsAsFirst)
{
    DemoRun run(false);
    run.Start();
    ASSERT_TRUE(run.WaitForTrace(QStringLiteral("页面加载完成")));
    ASSERT_TRUE(Signal(run, 0, SIGTERM));
    EXPECT_EQ(run.WaitForExit(0, 30), 0) << run.Trace().toStdString();
    EXPECT_EQ(run.TraceCount(QStringLiteral("响应Close")), 1);
    EXPECT_EQ(run.TraceCount(QStringLiteral("关闭更新窗口")), 1);

    const int next = run.Start();
    ASSERT_TRUE(run.WaitForTrace(QStringLiteral("页面加载完成"), 60, 2)) << "the next one is the first";
    EXPECT_EQ(run.TraceCount(QStringLiteral("创建网页窗口")), 2);
    ASSERT_TRUE(Signal(run, next, SIGHUP));
    EXPECT_EQ(run.WaitForExit(next, 30), 0);
    EXPECT_EQ(run.TraceCount(QStringLiteral("响应Close")), 2);
    EXPECT_TRUE(run.GameStarts().isEmpty());
}

// During the update, while the list is being received: SIGTERM ends the launcher with 0 and
// leaves no file of the list's download behind; the next launcher, the first again, does
// the whole update and starts the game.
TEST(Termination, DuringTheUpdateNothingOfTheListIsLeftBehind)
{
    DemoRun run(true);
    run.server->Fault(QStringLiteral("/list.xml"),
                      QJsonObject{{"fault", "stall"}, {"after", 40}, {"seconds", 30}, {"times", 1}});
    run.Start();
    for (int i = 0; i < 600 && ListDownloads(run.env).isEmpty(); ++i)
        QThread::msleep(100);
    ASSERT_FALSE(ListDownloads(run.env).isEmpty()) << run.Trace().toStdString();
    ASSERT_TRUE(Signal(run, 0, SIGTERM));
    EXPECT_EQ(run.WaitForExit(0, 30), 0) << run.Trace().toStdString();
    EXPECT_TRUE(ListDownloads(run.env).isEmpty()) << ListDownloads(run.env).join(' ').toStdString();
    EXPECT_EQ(run.TraceCount(QStringLiteral("响应Close")), 1);

    run.Start();
    EXPECT_EQ(run.WaitForExit(1, 120), 0) << run.Trace().toStdString();
    EXPECT_EQ(run.GameStarts().size(), 1);
}
