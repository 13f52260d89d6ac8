// Whole launcher runs on a network that breaks and a launcher that is killed: a client
// package continues where the killed run left it, and a file that cannot be fetched never
// costs the player the copy they had.
#include <csignal>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include "DemoRun.h"
#include "app/AppDatas.h"

namespace {

const QString kPackage = QStringLiteral("/client/client_setup.sh");

QByteArray Md5(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Md5).toHex();
}

} // namespace

// A launcher killed with SIGKILL halfway through a large client package: the next one
// continues the package where it stopped (the server sends it about once over both runs),
// runs it once its digest matched, and starts the game.
TEST(InterruptedRun, AKilledLauncherContinuesThePackageAndTheGameStarts)
{
    DemoRun run(true, {QStringLiteral("--client-mib"), QStringLiteral("32")});
    const qint64 size = QFileInfo(run.Operator(QStringLiteral("client/client_setup.sh"))).size();
    ASSERT_GT(size, 32 * 1024 * 1024);
    run.server->Fault(kPackage, QJsonObject{{"fault", "slow"}, {"rate", 8 << 20}, {"block", 65536}, {"times", 1}});
    run.Start();
    const QString part = run.Installed(QStringLiteral(".client_setup.sh.part"));
    for (int i = 0; i < 1200 && QFileInfo(part).size() < size / 2; ++i)
        QThread::msleep(50);
    ASSERT_GE(QFileInfo(part).size(), size / 2) << run.Trace().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(run.Launcher(0).processId()), SIGKILL), 0);
    run.WaitForExit(0, 30);
    EXPECT_TRUE(run.GameStarts().isEmpty());
    EXPECT_EQ(run.UnpackRuns(), 0);

    run.Start();
    ASSERT_EQ(run.WaitForExit(1, 180), 0) << run.Trace().toStdString();
    EXPECT_EQ(run.server->Count(kPackage), 2);
    EXPECT_LE(run.server->Sent(kPackage), size + size / 10);
    const QJsonArray requests = run.server->Requests();
    QString range;
    for (const auto& r : requests) {
        if (r.toObject()[QStringLiteral("target")].toString() == kPackage)
            range = r.toObject()[QStringLiteral("headers")].toObject()[QStringLiteral("Range")].toString();
    }
    EXPECT_TRUE(range.startsWith(QStringLiteral("bytes="))) << "the second run continued the package";
    EXPECT_EQ(run.UnpackRuns(), 1);
    EXPECT_EQ(run.GameStarts().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(part));
    AppDatas record;
    record.SetGameID(QStringLiteral("xolt-demo"));
    record.ReadInstallInfo();
    EXPECT_EQ(record.GetMD5(), QString::fromLatin1(Md5(run.Operator(QStringLiteral("client/client_setup.sh")))));
}

// A resource whose every attempt breaks off shows the download box, starts no game and
// leaves the player's older copy of the file byte for byte as it was.
TEST(InterruptedRun, AResourceFailingEveryAttemptLeavesThePlayersCopy)
{
    DemoRun run(true);
    run.Start();
    ASSERT_EQ(run.WaitForExit(0, 120), 0) << run.Trace().toStdString();
    const QString installed = run.Installed(QStringLiteral("bin/res/first/hello.txt"));
    const QByteArray before = ReadAll(installed);
    ASSERT_FALSE(before.isEmpty());

    // Each attempt brings half of what is left, less than a chunk: none of them moves the
    // file on far enough to start the six attempts again.
    run.ChangeResource(QStringLiteral("res/first/hello.txt"), QByteArray(120000, 'n'));
    run.server->Fault(QStringLiteral("/res/first/hello.txt"), QJsonObject{{"fault", "short"}});
    run.Start();
    ASSERT_TRUE(run.WaitForWindow(QStringLiteral("Error"), 120)) << run.Trace().toStdString();
    ASSERT_TRUE(run.PressInWindow(QStringLiteral("Error"), QStringLiteral("Return")));
    EXPECT_EQ(run.WaitForExit(1, 30), 0);
    EXPECT_EQ(run.server->Count(QStringLiteral("/res/first/hello.txt")), 7); // the first run's, then six
    EXPECT_EQ(ReadAll(installed), before);
    EXPECT_EQ(run.GameStarts().size(), 1);
}
