#include <gtest/gtest.h>

#include <memory>

#include <QFile>
#include <QProcess>

#include <unistd.h>

#include "support/TestEnv.h"
#include "util/ProcessUtils.h"

namespace {

// Real child processes under names unique to this test run.
class KillByName : public ::testing::Test {
protected:
    QString Unique(const char* stem) const { return QStringLiteral("%1_%2").arg(QLatin1String(stem)).arg(::getpid()); }

    // A copy of idle_child under `name`, started and answering.
    QProcess& Start(const QString& name, const QStringList& args = {})
    {
        const QString path = m_env.Path(name);
        if (!QFile::exists(path)) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(LAUNCHER_TEST_PROGRAMS_DIR "/idle_child"), path));
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        return Run(path, args);
    }

    QProcess& Run(const QString& program, const QStringList& args = {})
    {
        m_children.push_back(std::make_unique<QProcess>());
        QProcess& p = *m_children.back();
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
