#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestEnv.h"
#include "util/ProcessUtils.h"

namespace {

// Real child processes under names unique to this test run.
class KillByName : public ::testing::Test {
protected:
    QString Unique(const char* stem) const { return QStringLiteral("%1_%2").arg(QLatin1String(stem)).arg(::getpid()); }

    // A copy of idle_child under `name`, started and answering; `inChild` runs in the new
    // process before the program does.
    QProcess& Start(const QString& name, const QStringList& args = {},
                    const std::function<void()>& inChild = {})
    {
        const QString path = m_env.Path(name);
        if (!QFile::exists(path)) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(LAUNCHER_TEST_PROGRAMS_DIR "/idle_child"), path));
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
        }
        return Run(path, args, inChild);
    }

    QProcess& Run(const QString& program, const QStringList& args = {},
                  const std::function<void()>& inChild = {})
    {
        m_children.push_back(std::make_unique<QProcess>());
        QProcess& p = *m_children.back();
        if (inChild)
            p.setChildProcessModifier(inChild);
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted(5000)) << program.toStdString();
        return p;
    }

    static bool Answers(QProcess& p)
    {
        p.write("ping\n");
        while (!p.canReadLine()) {
            if (!p.waitForReadyRead(5000))
                return false;
        }
        return p.readLine() == "ping\n";
    }

    static bool Ended(QProcess& p) { return p.waitForFinished(5000) && p.exitStatus() == QProcess::CrashExit; }

    // A file below the test's folder that echoes its input like idle_child: a copy of it, or
    // a script doing the same; executable for the user.
    QString Place(const QString& relative, bool script)
    {
        const QString path = m_env.Path(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (script)
            m_env.WriteFile(relative, "#!/bin/sh\nwhile read line; do echo \"$line\"; done\n");
        else
            EXPECT_TRUE(QFile::copy(QStringLiteral(LAUNCHER_TEST_PROGRAMS_DIR "/idle_child"), path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return path;
    }

    void TearDown() override
    {
        for (auto& p : m_children) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    IsolatedEnv m_env;
    std::vector<std::unique_ptr<QProcess>> m_children;
};

// Bytes this process has read through read() and its kind so far.
long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

// A write lease on a file of ours: until it is released, anyone else's open() of the file
// waits for the lease-break time (45 s by default) unless it asks not to wait.
class Lease {
public:
    explicit Lease(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0)
            ::fcntl(m_fd, F_SETOWN, 0); // no SIGIO to us when someone breaks it
        else
            Release();
    }
    ~Lease() { Release(); }
    bool Held() const { return m_fd >= 0; }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

} // namespace

TEST_F(KillByName, EndsEveryMatchRegardlessOfCase)
{
    QProcess& a = Start(Unique("KillMe"));
    QProcess& b = Start(Unique("KillMe"));
    QProcess& other = Start(Unique("KillMeNot"));
    ASSERT_TRUE(Answers(a) && Answers(b) && Answers(other));

    KillProcessByName(Unique("kILLmE"));

    EXPECT_TRUE(Ended(a));
    EXPECT_TRUE(Ended(b));
    EXPECT_TRUE(Answers(other));
}

TEST_F(KillByName, ScriptRunDirectlyIsFoundByItsFileName)
{
    const QString script = m_env.WriteFile(Unique("Unpack") + QStringLiteral(".sh"), "#!/bin/sh\nread line\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QProcess& unpacker = Run(script);
    // A program that merely names the script is not running it.
    QProcess& viewer = Start(Unique("Viewer"), {script});
    ASSERT_TRUE(Answers(viewer));

    KillProcessByName(Unique("unpack") + QStringLiteral(".SH"));

    EXPECT_TRUE(Ended(unpacker));
    EXPECT_TRUE(Answers(viewer));
}

TEST_F(KillByName, EmptyNameEndsNothing)
{
    QProcess& child = Start(Unique("Idle"));
    ASSERT_TRUE(Answers(child));
    KillProcessByName(QString());
    EXPECT_TRUE(Answers(child));
}

// Other processes name files of every kind on their command lines. The search looks only
// at files named like the wanted script, reads no more than their first bytes, and never
// waits on one; the script itself is still found in the same search.
TEST_F(KillByName, ArgumentFilesOfOtherProcessesNeitherStallNorAreReadWhole)
{
    const QString wanted = Unique("Unpack") + QStringLiteral(".sh");
    const QString script = m_env.WriteFile("run/" + wanted, "#!/bin/sh\nread line\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QProcess& unpacker = Run(script);

    const QString big = m_env.WriteFile("big/" + wanted, "");
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), 256 << 20), 0); // no line end in it
    const QString fifo = m_env.Path("fifo/" + wanted);
    QDir().mkpath(m_env.Path("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString held = m_env.WriteFile("held/" + wanted, "#!/bin/sh\n");
    const QString heldOther = m_env.WriteFile("other/Held.sh", "#!/bin/sh\n");
    const QString other = m_env.WriteFile("other/Other.sh", "#!/bin/sh\n");
    Lease lease(held), leaseOther(heldOther);
    ASSERT_TRUE(lease.Held() && leaseOther.Held()) << "file leases are needed to make an open() wait";
    // Files that no process names like the wanted one are never opened at all.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(m_env.Path("other")).constData(), IN_OPEN), 0);

    struct Case {
        const char* what;
        QString argument;
    } cases[] = {
        {"a 256 MiB file", big},
        {"a FIFO", fifo},
        {"a file whose opening waits", held},
        {"a file whose opening waits, under another name", heldOther},
        {"a script under another name", other},
    };
    std::vector<QProcess*> viewers;
    for (const auto& c : cases) {
        viewers.push_back(&Start(Unique("Viewer"), {c.argument}));
        ASSERT_TRUE(Answers(*viewers.back())) << c.what;
    }

    const long long before = BytesRead();
    auto search = std::async(std::launch::async, [&] { KillProcessByName(wanted); });
    const bool finished = search.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    lease.Release();
    leaseOther.Release();
    search.get();
    EXPECT_TRUE(finished) << "the search waited on a file";
    EXPECT_LT(BytesRead() - before, 16 << 20) << "the search read a file whole";

    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0)
        << "a file of a process that is no candidate was opened";
    ::close(watch);
    EXPECT_TRUE(Ended(unpacker));
    for (size_t i = 0; i < viewers.size(); ++i)
        EXPECT_TRUE(Answers(*viewers[i])) << cases[i].what;
}

// Only the user's own processes are candidates: as root, a process of another user that
// matches the name stays.
TEST_F(KillByName, OtherUsersProcessesAreLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a process as another user needs root";
    QFile::setPermissions(m_env.Root(), QFile::permissions(m_env.Root()) | QFileDevice::ExeOther);
    const QString name = Unique("Shared");
    QProcess& theirs = Start(name, {}, [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(127);
    });
    QProcess& ours = Start(name);
    ASSERT_TRUE(Answers(theirs) && Answers(ours));

    KillProcessByName(name);

    EXPECT_TRUE(Ended(ours));
    EXPECT_TRUE(Answers(theirs));
}

// Ending the processes of a saved package ends only those that run that very file, a
// program or a script: a program of the player with the same name elsewhere goes on, and
// so does one that merely names the script; a package named like the running program
// itself ends nothing else either.
TEST_F(KillByName, ByFileEndsOnlyWhatRunsThatVeryFile)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    struct Case {
        const char* what;
        QString name;
        bool script;
    } cases[] = {
        {"a program named like a common one", QStringLiteral("setup"), false},
        {"a script named like a common one", QStringLiteral("install.sh"), true},
        {"a program named like this test program", self, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString package = Place(QStringLiteral("pkg/") + c.name, c.script);
        QProcess& ours = Run(package);
        QProcess& theirs = Run(Place(QStringLiteral("other/") + c.name, c.script));
        QProcess& viewer = Start(Unique("Viewer"), {package});
        ASSERT_TRUE(Answers(ours) && Answers(theirs) && Answers(viewer));

        KillProcessesRunningFile(package);

        EXPECT_TRUE(Ended(ours));
        EXPECT_TRUE(Answers(theirs));
        EXPECT_TRUE(Answers(viewer));
    }
}

// A run of the package that leads a process group of its own, as the launcher starts it:
// what it started goes with it, so a run left by an earlier launcher leaves no orphan.
TEST_F(KillByName, ByFileEndsWhatARunThatLeadsItsGroupStarted)
{
    const QString package = m_env.WriteFile(
        QStringLiteral("pkg/setup.sh"),
        "#!/bin/sh\nsleep 60 &\necho $! > \"$(dirname \"$0\")/child.pid\"\nwhile read line; do echo \"$line\"; done\n");
    QFile::setPermissions(package, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QProcess& run = Run(package, {}, [] { ::setpgid(0, 0); });
    ASSERT_TRUE(Answers(run));
    const qint64 child = ReadAll(m_env.Path(QStringLiteral("pkg/child.pid"))).trimmed().toLongLong();
    ASSERT_TRUE(ProcessRuns(child));

    KillProcessesRunningFile(package);

    EXPECT_TRUE(Ended(run));
    EXPECT_TRUE(WaitForProcessEnd(child));
}

// The launcher never ends itself, even when the file is its own; another process running
// that file ends.
TEST_F(KillByName, ByFileNeverEndsTheCaller)
{
    const QString program = Place(QStringLiteral("self/") + Unique("Self"), false);
    QProcess& caller = Run(program);
    QProcess& other = Run(program);
    ASSERT_TRUE(Answers(caller) && Answers(other));

    caller.write("end runners of self\n");
    ASSERT_TRUE(caller.waitForReadyRead(10000));
    while (!caller.canReadLine())
        ASSERT_TRUE(caller.waitForReadyRead(10000));
    EXPECT_EQ(caller.readLine(), "alive\n");

    EXPECT_TRUE(Ended(other));
    EXPECT_TRUE(Answers(caller));
}
