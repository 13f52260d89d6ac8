// The launcher's own options, as a player types them in a terminal: answered before any
// window, on a machine without a display too.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include "support/TestEnv.h"

namespace {

struct Answer {
    int code = -1;
    QString out, err;
};

// The launcher with no display at all: were the toolkit started, it would fail to connect.
Answer Ask(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start(LAUNCHER_BINARY, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

TEST(CommandLine, HelpAndVersionPrintAndEndWithZero)
{
    IsolatedEnv env;
    for (const char* help : {"--help", "-h"}) {
        // Other arguments beside it change nothing.
        const Answer a = Ask({"x=1", help, "--max-rate", "5M"});
        EXPECT_EQ(a.code, 0) << help << ": " << a.err.toStdString();
        EXPECT_TRUE(a.out.startsWith("Usage: launcher ")) << a.out.toStdString();
        for (const char* listed : {"--verify", "--max-rate RATE", "--version", "LAUNCHER_TRACE=1"})
            EXPECT_TRUE(a.out.contains(listed)) << listed;
        EXPECT_EQ(a.err, "");
    }
    const Answer version = Ask({"--version"});
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    EXPECT_TRUE(QRegularExpression("^launcher [0-9]+\\.[0-9]+\\.[0-9]+ \\(Qt 6\\.[0-9.]+\\)\n$")
                    .match(version.out)
                    .hasMatch())
        << version.out.toStdString();
    // Nothing written: no trace, no temporary files.
    EXPECT_TRUE(QDir(env.Path("tmp")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(CommandLine, ABadRateIsAUsageError)
{
    for (const QStringList& args : {QStringList{"--max-rate", "fast"}, QStringList{"--max-rate"},
                                    QStringList{"--max-rate=0"}, QStringList{"--verify=1"}}) {
        const Answer a = Ask(args);
        const std::string what = args.join(' ').toStdString();
        EXPECT_EQ(a.code, 2) << what;
        EXPECT_EQ(a.out, "") << what;
        EXPECT_TRUE(a.err.startsWith("launcher: " + args[0].section('=', 0, 0)))
            << what << ": " << a.err.toStdString();
        EXPECT_TRUE(a.err.endsWith("Try 'launcher --help'.\n")) << a.err.toStdString();
    }
}
