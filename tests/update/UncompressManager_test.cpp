// Runs of a real package (a shell script that stands in for a self-extractor): the digest
// check, the exit status, and the one report of its end.
#include <atomic>
#include <mutex>
#include <vector>

#include <QCryptographicHash>
#include <QtCore/qtestsupport_core.h>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "update/UncompressManager.h"

namespace {

QString Md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Collects the reports of one run, from whichever thread gives them.
class Reports {
public:
    UncompressManager::FinishedCallback Callback()
    {
        return [this](const UnpackResult& r) {
            std::lock_guard lock(m_lock);
            m_results.push_back(r);
        };
    }
    std::vector<UnpackResult> WaitForOne(int timeoutMs = 10000)
    {
        (void)QTest::qWaitFor([&] { return Count() != 0; }, timeoutMs);
        QThread::msleep(100); // a second report would come now
        std::lock_guard lock(m_lock);
        return m_results;
    }
    int Count()
    {
        std::lock_guard lock(m_lock);
        return static_cast<int>(m_results.size());
    }

private:
    std::mutex m_lock;
    std::vector<UnpackResult> m_results;
};

} // namespace

TEST(UncompressManager, PackageRunsWithoutArgumentsAndItsExitIsReportedOnce)
{
    IsolatedEnv env;
    struct Case {
        const char* what;
        QByteArray body;
        bool signaled;
        int code;
    } cases[] = {
        {"exits at once", "exit 0\n", false, 0},
        {"exits with status 3", "exit 3\n", false, 3},
        {"ends by a signal", "kill -9 $$\n", true, 9},
        {"works a while", "sleep 0.3\n", false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString folder = QStringLiteral("Game Folder %1/").arg(++n); // a blank in the folder
        const QByteArray script = "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/args\"\n" + c.body;
        const QString path = env.WriteFile(folder + QStringLiteral("setup.sh"), script);
        Reports reports;
        UncompressManager manager;
        manager.Start(path, Md5(script).toUpper(), reports.Callback()); // digest case does not matter
        const auto results = reports.WaitForOne();
        ASSERT_EQ(results.size(), 1u) << c.what;
        EXPECT_EQ(results[0].outcome, UnpackResult::Exited) << c.what;
        EXPECT_EQ(results[0].exit.signaled, c.signaled) << c.what;
        EXPECT_EQ(results[0].exit.code, c.code) << c.what;
        EXPECT_TRUE(manager.IsFinished());
        EXPECT_EQ(ReadAll(env.Path(folder + QStringLiteral("args"))), "0\n") << c.what << ": no arguments";
        EXPECT_EQ(QFile::permissions(path) & QFileDevice::ExeOwner, QFileDevice::ExeOwner);
    }
}

TEST(UncompressManager, PackageWhoseDigestDiffersOrThatCannotStartIsNotRun)
{
    IsolatedEnv env;
    const QByteArray script = "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";
    const QString path = env.WriteFile(QStringLiteral("g/setup.sh"), script);
    for (const QString& listed : {Md5("another package"), QString(), QStringLiteral("not a digest")}) {
        Reports reports;
        UncompressManager manager;
        manager.Start(path, listed, reports.Callback());
        const auto results = reports.WaitForOne();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, UnpackResult::DigestMismatch) << listed.toStdString();
    }
    {
        Reports reports;
        UncompressManager manager;
        manager.Start(env.Path(QStringLiteral("g/missing.sh")), Md5(""), reports.Callback());
        const auto results = reports.WaitForOne();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, UnpackResult::DigestMismatch) << "a package that is not there";
    }
    EXPECT_FALSE(QFile::exists(env.Path(QStringLiteral("g/ran"))));

    // Listed digest right, but no program the system can start (no "#!" line, not a binary).
    const QByteArray garbage("\x01\x02 not a program", 17);
    const QString broken = env.WriteFile(QStringLiteral("g/broken.exe"), garbage);
    Reports reports;
    UncompressManager manager;
    manager.Start(broken, Md5(garbage), reports.Callback());
    const auto results = reports.WaitForOne();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, UnpackResult::NotStarted);
    EXPECT_NE(results[0].error, 0);
}

TEST(UncompressManager, StopEndsTheWatchingWithoutAReportAndLeavesThePackageRunning)
{
    IsolatedEnv env;
    const QByteArray script = "#!/bin/sh\nsleep 1\ntouch \"$(dirname \"$0\")/done\"\n";
    const QString path = env.WriteFile(QStringLiteral("g/stop_pkg_watch.sh"), script);
    Reports reports;
    {
        UncompressManager manager;
        manager.Start(path, Md5(script), reports.Callback());
        QThread::msleep(300);
        manager.Stop();
        EXPECT_FALSE(manager.IsFinished());
    }
    (void)QTest::qWaitFor([&] { return QFile::exists(env.Path(QStringLiteral("g/done"))); }, 10000);
    EXPECT_TRUE(QFile::exists(env.Path(QStringLiteral("g/done")))) << "the package went on";
    EXPECT_EQ(reports.Count(), 0);
}
