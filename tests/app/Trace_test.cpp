// The trace facility: silent unless asked for, and never a secret in its file.
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <gtest/gtest.h>

#include "app/SecretMask.h"
#include "app/Trace.h"
#include "app/TraceLimiter.h"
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
        // "Signature" was once kept as a longer word than "sign"; a signature is a secret too.
        {"Signature=s1;Account=kept;Keyboard=kept;Author=kept;Ping=kept",
         "Signature=***;Account=kept;Keyboard=kept;Author=kept;Ping=kept"},
        {"no secrets here", "no secrets here"},
        // Any key named like a secret, in any letter case.
        {R"(网页脚本: {"Account":"a","Password":"hunter2"} (http://op/login.html:3))",
         R"(网页脚本: {"Account":"a","Password":"***"} (http://op/login.html:3))"},
        {"sign=a;TOKEN=b;Ticket=c;SESSION=d;passwd=e;PWD=f;secret=g;key=h",
         "sign=***;TOKEN=***;Ticket=***;SESSION=***;passwd=***;PWD=***;secret=***;key=***"},
        {R"({"access_token": 12345, "SignKey":'k', "user.password" : "p", "n": 1})",
         R"({"access_token": ***, "SignKey":'***', "user.password" : "***", "n": 1})"},
        // Escaped quotes inside the value, and JSON quoted again inside a JSON string.
        {R"({"Sign":"ab\"tail","Ext":""})", R"({"Sign":"***","Ext":""})"},
        {R"("{\"pwd\":\"a\\\"b\",\"x\":1}")", R"("{\"pwd\":\"***\",\"x\":1}")"},
        {R"({"secret":"never closed)", R"({"secret":"***)"},
        // Query strings.
        {"跳转页面: https://op.example/login?user=a&ticket=T1&session_id=S2#top",
         "跳转页面: https://op.example/login?user=a&ticket=***&session_id=***#top"},
        // User information is split at the last "@", as downloads split it; a user without
        // a password may itself be the secret.
        {"Url: http://u:p@ss@h.example/x", "Url: http://u:***@h.example/x"},
        {"Url: https://ghp_0123@git.example/r mail a@b.example", "Url: https://***@git.example/r mail a@b.example"},
        {"Url: http://h.example/a@b", "Url: http://h.example/a@b"},
        // Logins and their proofs by other names, in any of the forms.
        {"auth=a1;pin=1234;credential=c1;X-Auth=x1;PinCode=p2;user_credentials=c2",
         "auth=***;pin=***;credential=***;X-Auth=***;PinCode=***;user_credentials=***"},
        {R"({"Cookie":"a=1; b=2","SESSION_PIN":7})", R"({"Cookie":"***","SESSION_PIN":***})"},
        {"下载: http://cdn.example/f.pak?sig=abc123&v=2", "下载: http://cdn.example/f.pak?sig=***&v=2"},
        // Header lines: the whole value, separators and all, to the end of its line only.
        {"Authorization: Bearer eyJ.abc, def\nCookie: a=1; b=2\nSet-Cookie: s=3; Path=/\nHost: h",
         "Authorization: ***\nCookie: ***\nSet-Cookie: ***\nHost: h"},
        {"Proxy-Authorization: Basic dTpw\r\nAccept: */*", "Proxy-Authorization: ***\r\nAccept: */*"},
        // Nothing to hide in an empty value.
        {"Sign=;Ext=", "Sign=;Ext="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(c.text)).toStdString(), c.masked) << c.text;
}

namespace {

// Tracing is process-wide and stays on once started, so each start runs in a child.
void TraceInChild(const QString& folder, const std::function<void()>& steps)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        qputenv("LAUNCHER_TRACE", "1");
        InitTrace(folder);
        steps();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void TraceInChild(const QString& folder, const QString& text)
{
    TraceInChild(folder, [&] { TraceText(text); });
}

qint64 FileSize(const QString& path) { return QFileInfo(path).size(); }

} // namespace

// With LAUNCHER_TRACE=1 the texts go to launcher.log in a private log folder; a log
// folder that is a link planted by someone else is not written through.
TEST(Trace, WritesOnlyWhenAskedAndOnlyIntoAPrivateFolder)
{
    IsolatedEnv env;
    const QString folder = env.Path("tmp/LauncherLog/");
    TraceInChild(folder, [] {
        TraceText(QStringLiteral("所有传入参数: Sign=secret"));
        TraceText(QStringLiteral("请求头: GET /list.xml?sig=secret\r\nAuthorization: Bearer secret\r\nCookie: a=secret; "
                                 "b=secret\r\n"));
    });
    const QByteArray log = ReadAll(folder + "launcher.log");
    EXPECT_TRUE(log.contains("所有传入参数: Sign=***")) << log.toStdString();
    EXPECT_TRUE(log.contains("GET /list.xml?sig=***\r\nAuthorization: ***\r\nCookie: ***\r\n")) << log.toStdString();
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

// The log is bounded: a full log becomes launcher.log.1 (the older one is dropped) and a
// new one begins, also when an earlier run left it full; no one text can pass the bound.
TEST(Trace, TheLogIsBoundedWithOneOlderFileKept)
{
    IsolatedEnv env;
    const QString folder = env.Path("tmp/LauncherLog/");
    const QString log = folder + "launcher.log";
    const QString older = log + ".1";
    const QString chunk(60 * 1024, QLatin1Char('x'));
    TraceInChild(folder, [&] {
        for (int i = 0; i < 450; ++i) // about 27 MB
            TraceText(QStringLiteral("chunk %1 ").arg(i) + chunk);
        TraceText(QStringLiteral("long ") + QString(3 * kTraceTextLimit, QLatin1Char('y')));
        TraceText(QStringLiteral("the last text"));
    });
    EXPECT_LE(FileSize(log), kTraceLogLimit);
    EXPECT_GT(FileSize(older), kTraceLogLimit - 64 * 1024);
    EXPECT_LE(FileSize(older), kTraceLogLimit + kTraceTextLimit + 100);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << QDir(folder).entryList().join(' ').toStdString();
    const QByteArray last = ReadAll(log);
    EXPECT_TRUE(last.contains("the last text"));
    EXPECT_TRUE(last.contains("chunk 449 ") || ReadAll(older).contains("chunk 449 "));
    EXPECT_FALSE(ReadAll(older).contains("chunk 0 ")) << "the oldest texts are gone";
    EXPECT_LT(last.size() + ReadAll(older).size(), 2 * kTraceLogLimit + kTraceTextLimit);
    const qsizetype at = last.indexOf("long ");
    ASSERT_GE(at, 0);
    const QByteArray cut = QStringLiteral("long %1 ... (%2 characters cut)\n")
                               .arg(QString(kTraceTextLimit - 5, QLatin1Char('y')))
                               .arg(5 + 2 * kTraceTextLimit)
                               .toUtf8();
    EXPECT_EQ(last.mid(at, cut.size()), cut) << "cut to the limit, saying so";

    // A full log left by an earlier run is moved aside before the next run writes.
    env.WriteFile("tmp/LauncherLog/launcher.log", QByteArray(kTraceLogLimit, 'z'));
    TraceInChild(folder, QStringLiteral("a new run"));
    EXPECT_EQ(FileSize(older), kTraceLogLimit);
    EXPECT_TRUE(ReadAll(log).contains("a new run"));
    EXPECT_LT(FileSize(log), 1024);
}

// At most the limiter's share of texts in each second is traced; the others are counted,
// and the count is traced before the next text let through, or when the limiter goes.
TEST(Trace, ALimiterLetsAFewTextsASecondThroughAndCountsTheRest)
{
    using namespace std::chrono_literals;
    TraceLimiter limiter(3, QStringLiteral("网页脚本"));
    const TraceLimiter::Clock::time_point t0{};
    struct Step {
        std::chrono::milliseconds at;
        QStringList traced;
    } steps[] = {
        {0ms, {"a"}},
        {10ms, {"a"}},
        {999ms, {"a"}},
        {999ms, {}},
        {999ms, {}},
        {1000ms, {"网页脚本: suppressed 2 lines", "a"}},
        {1500ms, {"a"}},
        {1600ms, {"a"}},
        {1700ms, {}},
        {5000ms, {"网页脚本: suppressed 1 lines", "a"}},
    };
    for (const Step& step : steps)
        EXPECT_EQ(limiter.Admit(QStringLiteral("a"), t0 + step.at), step.traced) << step.at.count();
    EXPECT_EQ(limiter.TakeNote(), QString());

    // In a real log: a flood of 100000 texts leaves the limiter's share and one note.
    IsolatedEnv env;
    const QString folder = env.Path("tmp/LauncherLog/");
    TraceInChild(folder, [] {
        TraceLimiter console(20, QStringLiteral("网页脚本"));
        for (int i = 0; i < 100000; ++i)
            console.Trace(QStringLiteral("网页脚本: flood %1").arg(i));
    });
    const QList<QByteArray> lines = ReadAll(folder + "launcher.log").split('\n');
    EXPECT_LE(lines.size(), 100) << "a few seconds' share at most";
    EXPECT_TRUE(lines[0].endsWith("网页脚本: flood 0"));
    EXPECT_TRUE(ReadAll(folder + "launcher.log").contains("网页脚本: suppressed "));
}
