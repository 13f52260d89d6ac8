#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "support/TestEnv.h"

namespace {

// A copy of the launcher in its own folder, so its data folder is one the test lays out.
QString InstallLauncher(const IsolatedEnv& env)
{
    const QString folder = env.Path("L");
    QDir().mkpath(folder + "/data/XOLT");
    const QString exe = folder + "/launcher";
    EXPECT_TRUE(QFile::copy(LAUNCHER_BINARY, exe));
    return exe;
}

} // namespace

TEST(Startup, RunsWithoutGameXmlWhateverTheCommandLineAndWritesNoTrace)
{
    IsolatedEnv env;
    const QString exe = InstallLauncher(env);
    for (const QStringList& args : {QStringList{}, QStringList{"a=1,b=2,c=3"}, QStringList{"--anything", "%x%"}}) {
        QProcess p;
        p.setProgram(exe);
        p.setArguments(args);
        p.start();
        ASSERT_TRUE(p.waitForStarted());
        // Still running with its window up: start-up went past the data store.
        EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
        p.kill();
        p.waitForFinished();
    }
    EXPECT_FALSE(QDir(env.Path("tmp/LauncherLog")).exists());
    EXPECT_TRUE(QDir(env.Path("tmp")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
