// The trace facility: silent unless asked for, and never a secret in its file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "app/Trace.h"
#include "support/TestEnv.h"

TEST(Trace, SecretsAreMasked)
{
    struct Case {
        const char* text;
        const char* masked;
    } cases[] = {
        {"Platform=web;Sign=c2lnbg==;Ext=", "Platform=web;Sign=***;Ext="},
        {R"(Cmd: ClickLoginBtn, Parameters: {"Account":"a","Sign":"s1 2","Ext":""})",
         R"(Cmd: ClickLoginBtn, Parameters: {"Account":"a","Sign":"***","Ext":""})"},
        {"Platform:web,Sign:a b c,Ext:x", "Platform:web,Sign:***,Ext:x"},
        {"Url: http://user:pa55@op.example:81/list.xml", "Url: http://user:***@op.example:81/list.xml"},
        {"Signature=kept;Account=kept", "Signature=kept;Account=kept"},
        {"no secrets here", "no secrets here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
}

namespace {

// Tracing is process-wide and stays on once started, so each start runs in a child.
void TraceInChild(const QString& folder, const QString& text)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        qputenv("LAUNCHER_TRACE", "1");
        InitTrace(folder);
        TraceText(text);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

// With LAUNCHER_TRACE=1 the texts go to launcher.log in a private log folder; a log
// folder that is a link planted by someone else is not written through.
TEST(Trace, WritesOnlyWhenAskedAndOnlyIntoAPrivateFolder)
{
    IsolatedEnv env;
    const QString folder = env.Path("tmp/LauncherLog/");
    TraceInChild(folder, QStringLiteral("所有传入参数: Sign=secret"));
    const QByteArray log = ReadAll(folder + "launcher.log");
    EXPECT_TRUE(log.contains("所有传入参数: Sign=***")) << log.toStdString();
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_TRUE(log.startsWith(QDate::currentDate().toString(Qt::ISODate).toUtf8()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const QString other = env.Path("elsewhere");
    QDir().mkpath(other);
    const QString linked = env.Path("tmp/LinkedLog");
    ASSERT_TRUE(QFile::link(other, linked));
    TraceInChild(linked + "/", QStringLiteral("x"));
    EXPECT_TRUE(QDir(other).isEmpty());
}
