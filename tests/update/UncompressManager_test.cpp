// Runs of a real package (a shell script that stands in for a self-extractor): the digest
// check, the exit status, and the one report of its end.
#include <atomic>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtCore/qtestsupport_core.h>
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
    // The callback keeps a pointer to this object, so Reports has to outlive the run. The tests
    // declare it before the manager, which is therefore destroyed first.
    UncompressManager::FinishedCallback Callback()
    {
        return [this](const UnpackResult& r) {
            std::lock_guard lock(m_lock);
            m_results.push_back(r);
        };
    }
    // Waits with the event loop running, so reports delivered through it can arrive too. On a
    // timeout it returns an empty vector, which is why the tests assert a size of 1 before they
    // read results[0].
    std::vector<UnpackResult> WaitForOne(int timeoutMs = 10000)
    {
        (void)QTest::qWaitFor([&] { return Count() != 0; }, timeoutMs);
        QThread::msleep(100); // a second report would come now
        std::lock_guard lock(m_lock);
        return m_results;
    }
    int Count()
    {
        // Called again and again by the wait while a report may be coming in on another thread,
        // hence the lock for a mere size.
        std::lock_guard lock(m_lock);
        return static_cast<int>(m_results.size());
    }

private:
    std::mutex m_lock;
    std::vector<UnpackResult> m_results;
};

QString Sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(UncompressManager, PackageRunsWithoutArgumentsAndItsExitIsReportedOnce)
{
    IsolatedEnv env;
    struct Case {
        const char* what;
        QByteArray body;
        // Tells how code is to be read: the signal's number if true, the exit status if not. "kill
        // -9 $$" makes the shell kill itself and gives 9.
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
        // Each case gets a folder of its own, so the args file read below cannot be left from the
        // case before.
        const QString folder = QStringLiteral("Game Folder %1/").arg(++n); // a blank in the folder
        // The script first writes the number of its arguments to a file beside itself, then does
        // what the case asks for.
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
        EXPECT_EQ(ReadAll(env.Path(folder + QStringLiteral("args"))), "0\n") << c.what << ": no arguments";
        EXPECT_EQ(QFile::permissions(path) & QFileDevice::ExeOwner, QFileDevice::ExeOwner);
    }
}

TEST(UncompressManager, PackageWhoseDigestDiffersOrThatCannotStartIsNotRun)
{
    IsolatedEnv env;
    // The script leaves the file "ran" beside itself, so one look for that file tells whether a
    // refused package was run after all.
    const QByteArray script = "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";
    const QString path = env.WriteFile(QStringLiteral("g/setup.sh"), script);
    // A digest of other content, none at all, and text that is no digest. A missing digest must
    // refuse the package and not skip the check.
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
        // The listed digest is that of empty content. A missing file taken for an empty one would
        // match it, so this shows that the two are told apart.
        manager.Start(env.Path(QStringLiteral("g/missing.sh")), Md5(""), reports.Callback());
        const auto results = reports.WaitForOne();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, UnpackResult::DigestMismatch) << "a package that is not there";
    }
    {
        // The MD5 matches but the listed SHA-256 does not: a forged package with a colliding MD5.
        Reports reports;
        UncompressManager manager;
        manager.Start(path, Md5(script), Sha256("another package"), reports.Callback());
        const auto results = reports.WaitForOne();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, UnpackResult::DigestMismatch) << "SHA-256 differs";
    }
    // Speaks for the refused runs above, so it has to come before the next block, where the
    // package does run and creates the file.
    EXPECT_FALSE(QFile::exists(env.Path(QStringLiteral("g/ran"))));
    {
        Reports reports;
        UncompressManager manager;
        // The counterpart to the refusals: with both digests right the same script runs and leaves
        // its mark, so the mark's absence above means something.
        manager.Start(path, Md5(script), Sha256(script), reports.Callback());
        const auto results = reports.WaitForOne();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, UnpackResult::Exited) << "both digests match";
        // Removing the mark also clears the way for the last check of this test, which expects it
        // to be absent again.
        EXPECT_TRUE(QFile::remove(env.Path(QStringLiteral("g/ran")))) << "it ran";
    }

    // Listed digest right, but no program the system can start (no "#!" line, not a
    // binary), or a link planted at the package's path: neither the mode of what it leads
    // to is changed nor is that run.
    const QByteArray garbage("\x01\x02 not a program", 17);
    const QString broken = env.WriteFile(QStringLiteral("g/broken.exe"), garbage);
    const QString target = env.WriteFile(QStringLiteral("home/tool.sh"), script);
    // The target gets no execute permission, so a change of mode made through the link would show
    // when the modes are compared at the end.
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const auto mode = QFile::permissions(target);
    const QString link = env.Path(QStringLiteral("g/link.sh"));
    ASSERT_TRUE(QFile::link(target, link));
    // The link is listed with the digest of the script it leads to. The expected outcome is
    // therefore NotStarted: it is refused for being a link and not for its content.
    const std::pair<QString, QByteArray> unstartable[] = {{broken, garbage}, {link, script}};
    for (const auto& [path, content] : unstartable) {
        Reports reports;
        UncompressManager manager;
        manager.Start(path, Md5(content), reports.Callback());
        const auto results = reports.WaitForOne();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, UnpackResult::NotStarted) << path.toStdString();
        EXPECT_NE(results[0].error, 0);
    }
    EXPECT_EQ(QFile::permissions(target), mode);
    EXPECT_FALSE(QFile::exists(env.Path(QStringLiteral("g/ran"))));
}

TEST(UncompressManager, StopEndsTheWatchingWithoutAReportAndLeavesThePackageRunning)
{
    IsolatedEnv env;
    // The package works for a second and only then leaves "done", so the Stop after 300 ms falls
    // in the middle of its run.
    const QByteArray script = "#!/bin/sh\nsleep 1\ntouch \"$(dirname \"$0\")/done\"\n";
    const QString path = env.WriteFile(QStringLiteral("g/stop_pkg_watch.sh"), script);
    Reports reports;
    {
        UncompressManager manager;
        manager.Start(path, Md5(script), reports.Callback());
        QThread::msleep(300);
        manager.Stop();
    }
    (void)QTest::qWaitFor([&] { return QFile::exists(env.Path(QStringLiteral("g/done"))); }, 10000);
    // The manager is already destroyed by now, so neither Stop nor the destructor may end the
    // package.
    EXPECT_TRUE(QFile::exists(env.Path(QStringLiteral("g/done")))) << "the package went on";
    EXPECT_EQ(reports.Count(), 0);
}

// Self-extractors often hand the work to a second process and exit at once: the run ends
// only when every process it started has ended.
TEST(UncompressManager, TheRunEndsWhenEveryProcessItStartedHasEnded)
{
    IsolatedEnv env;
    // The shell exits with 0 at once while the subshell it left in the background writes "late"
    // 0.7 s afterwards.
    const QByteArray script = "#!/bin/sh\n(sleep 0.7; echo unpacked > \"$(dirname \"$0\")/late\") &\nexit 0\n";
    const QString path = env.WriteFile(QStringLiteral("g/setup_second.sh"), script);
    const QString late = env.Path(QStringLiteral("g/late"));
    // Atomic because the callback may run on another thread than the test.
    std::atomic<bool> lateAtReport{false};
    Reports reports;
    UncompressManager manager;
    manager.Start(path, Md5(script), [&, record = reports.Callback()](const UnpackResult& r) {
        // Looked up inside the report itself. A check after WaitForOne would come at least 100 ms
        // later and could miss a report given too early.
        lateAtReport = QFile::exists(late);
        record(r);
    });
    const auto results = reports.WaitForOne();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, UnpackResult::Exited);
    EXPECT_EQ(results[0].exit.code, 0) << "the exit status is the package's own";
    EXPECT_TRUE(lateAtReport) << "the end was reported while the second process still worked";
}

// An extractor that writes to "." writes beside itself, not where the launcher was started.
TEST(UncompressManager, PackageRunsInTheFolderItWasSavedIn)
{
    IsolatedEnv env;
    // The process id keeps the name apart from files of other test runs, as a package started in
    // the wrong folder would write into the shared current one.
    const QString name = QStringLiteral("written_by_package_%1").arg(QCoreApplication::applicationPid());
    const QByteArray script = "#!/bin/sh\necho here > ./" + name.toUtf8() + "\n";
    const QString path = env.WriteFile(QStringLiteral("Game Folder/setup_dot.sh"), script);
    Reports reports;
    UncompressManager manager;
    manager.Start(path, Md5(script), reports.Callback());
    ASSERT_EQ(reports.WaitForOne().size(), 1u);
    EXPECT_EQ(ReadAll(env.Path(QStringLiteral("Game Folder/") + name)), "here\n");
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(name)));
    // Clears away the stray file if the check above failed; otherwise there is nothing to remove.
    QFile::remove(QDir::current().filePath(name));
}

// Ending the run ends the package with everything it started, and no report follows.
TEST(UncompressManager, EndRunEndsThePackageWithWhatItStartedWithoutAReport)
{
    IsolatedEnv env;
    // Both the shell and its background child sleep for 60 s. "$!" is the child's process id,
    // passed to the test through child.pid.
    const QByteArray script = "#!/bin/sh\nsleep 60 &\necho $! > \"$(dirname \"$0\")/child.pid\"\nsleep 60\n";
    const QString path = env.WriteFile(QStringLiteral("g/setup_end.sh"), script);
    const QString pidFile = env.Path(QStringLiteral("g/child.pid"));
    Reports reports;
    UncompressManager manager;
    manager.Start(path, Md5(script), reports.Callback());
    (void)QTest::qWaitFor([&] { return ReadAll(pidFile).endsWith('\n'); }, 10000);
    // The wait above looks for the closing newline, so that a number only half written is not
    // taken for the id.
    const qint64 child = ReadAll(pidFile).trimmed().toLongLong();
    ASSERT_TRUE(ProcessRuns(child)) << "the package runs";

    manager.EndRun();
    // The child was started by the package and not by the manager, so its end shows that EndRun
    // reaches further than the shell itself.
    EXPECT_TRUE(WaitForProcessEnd(child));
    // Leaves time for a late report to arrive before they are counted.
    QThread::msleep(100);
    EXPECT_EQ(reports.Count(), 0);
}
