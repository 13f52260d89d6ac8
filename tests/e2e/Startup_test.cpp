#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

#include "support/TestEnv.h"
#include "support/ui/SkinPictures.h"

namespace {

// A copy of the launcher in its own folder, so its data folder is one the test lays out:
// empty, or with the demo's game description and skin (its operator is not running).
QString InstallLauncher(const IsolatedEnv& env, bool withSkin = false)
{
    const QString folder = env.Path("L");
    QDir().mkpath(folder + "/data/XOLT");
    if (withSkin) {
        QProcess make;
        make.start("python3", {LAUNCHER_TOOLS_DIR "/make_demo.py", "--out", env.Path(""), "--base-url",
                               "http://127.0.0.1:9/"});
        EXPECT_TRUE(make.waitForFinished(120000) && make.exitCode() == 0);
    }
    const QString exe = folder + "/launcher";
    EXPECT_TRUE(QFile::copy(LAUNCHER_BINARY, exe));
    return exe;
}

// An X server of the test's own, so the launcher's window can be looked at from outside.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xdotool").isEmpty() ||
            QStandardPaths::findExecutable("import").isEmpty())
            return;
        m_server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        while (m_server.waitForReadyRead(10000) && !m_server.canReadLine()) {
        }
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_display = ":" + QString::fromLatin1(number);
    }
    ~PrivateDisplay()
    {
        m_server.kill();
        m_server.waitForFinished();
    }
    QString Name() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// What a player meets after starting the launcher with `args`: whether it still runs, and
// its window's title and picture.
struct Seen {
    bool running = false;
    QString title;
    QImage picture;
    QString error;
};

// Qt WebEngine (the login page) runs as root only without its sandbox; the launcher never
// turns it off itself.
void SandboxOffForRoot(QProcessEnvironment& env)
{
    if (::geteuid() == 0)
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// Runs an X tool on the display and gives its output; a tool that does not finish in time
// is ended.
QByteArray RunOn(const QString& display, const QString& program, const QStringList& args)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    tool.setProcessEnvironment(env);
    tool.start(program, args);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
    }
    return tool.readAllStandardOutput();
}

// The launcher's first visible window on display, empty when none shows within 20 s or it
// ends. xdotool's search gives up at once when a window it looks at goes away meanwhile
// (the web engine makes and drops windows as it starts), so it is asked again.
QString VisibleWindowOf(const QProcess& launcher, const QString& display)
{
    QString window;
    QElapsedTimer searching;
    searching.start();
    while (window.isEmpty() && launcher.state() == QProcess::Running && searching.elapsed() < 20000) {
        window = QString::fromLatin1(RunOn(display, "xdotool",
                                           {"search", "--sync", "--onlyvisible", "--pid",
                                            QString::number(launcher.processId())}))
                     .section('\n', 0, 0);
        if (window.isEmpty())
            QThread::msleep(100);
    }
    return window;
}

Seen StartAndLook(const QString& exe, const QStringList& args, const QString& display)
{
    Seen seen;
    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    SandboxOffForRoot(env);
    launcher.setProcessEnvironment(env);
    launcher.start(exe, args);
    if (!launcher.waitForStarted())
        return seen;
    const QString window = VisibleWindowOf(launcher, display);
    if (!window.isEmpty()) {
        // The screen once four pictures in a row agree, over more than half a second: the
        // windows and the page have finished drawing (on a busy machine the page can still
        // arrive after a short lull).
        int same = 0;
        for (int i = 0; i < 80 && same < 3; ++i) {
            QThread::msleep(150);
            const QImage now = QImage::fromData(RunOn(display, "import", {"-window", "root", "png:-"}), "PNG");
            same = !now.isNull() && now == seen.picture ? same + 1 : 0;
            seen.picture = now;
        }
        seen.title = QString::fromUtf8(RunOn(display, "xdotool", {"getwindowname", window})).trimmed();
    }
    seen.running = !launcher.waitForFinished(200);
    launcher.kill();
    launcher.waitForFinished();
    seen.error = QString::fromLocal8Bit(launcher.readAllStandardError());
    return seen;
}

// A skin of the test's own beside the launcher: the frame picture res/main.png (none when
// frame is null), a Close button, and the page at page ("x=.. y=.. width=.. height=..").
void WriteSkin(const IsolatedEnv& env, const QImage& frame, const char* page)
{
    env.WriteFile("L/data/XOLT/config.xml", QByteArray(R"(<?xml version="1.0" encoding="utf-8"?>
<root>
  <App icon="res/close.png" notifyIcon="res/close.png"/>
  <MainDlg colorRef="255,0,255">
    <Background file="res/main.png"/>
    <Button name="Close" file="res/close.png" x="10" y="10" width="24" height="24"/>
    <HtmlContent url="" )") + page + R"(/>
  </MainDlg>
  <UpdateDlg><Background file="res/update.png"/></UpdateDlg>
</root>
)");
    QImage close(24, 24, QImage::Format_ARGB32);
    close.fill(QColor(200, 40, 40));
    SavePicture(env, "L/res/close.png", close);
    if (!frame.isNull())
        SavePicture(env, "L/res/main.png", frame);
}

// The launcher started on display with tracing on, and its first visible window; with
// answer, that window is then answered with Enter and the launcher's end awaited.
struct FirstWindow {
    QString title;
    QSize size;
    bool running = false; // still running once the window was there
    int exitCode = -1;    // after the answer
    QString error;
};

FirstWindow StartAndAnswer(const QString& exe, const QString& display, bool answer)
{
    FirstWindow seen;
    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LAUNCHER_TRACE", "1");
    SandboxOffForRoot(env);
    launcher.setProcessEnvironment(env);
    launcher.start(exe, {});
    if (!launcher.waitForStarted())
        return seen;
    const QString window = VisibleWindowOf(launcher, display);
    if (!window.isEmpty()) {
        QThread::msleep(500);
        seen.title = QString::fromUtf8(RunOn(display, "xdotool", {"getwindowname", window})).trimmed();
        const QString shell = QString::fromLatin1(RunOn(display, "xdotool", {"getwindowgeometry", "--shell", window}));
        const QRegularExpression width("WIDTH=(\\d+)"), height("HEIGHT=(\\d+)");
        seen.size = QSize(width.match(shell).captured(1).toInt(), height.match(shell).captured(1).toInt());
        seen.running = launcher.state() == QProcess::Running;
        if (answer) {
            // No window manager here: the window is given the keyboard directly.
            RunOn(display, "xdotool", {"windowfocus", "--sync", window});
            RunOn(display, "xdotool", {"key", "Return"});
        }
    }
    if (answer && launcher.waitForFinished(10000))
        seen.exitCode = launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -1;
    launcher.kill();
    launcher.waitForFinished();
    seen.error = QString::fromLocal8Bit(launcher.readAllStandardError());
    return seen;
}

} // namespace

TEST(Startup, RunsWithoutGameXmlWhateverTheCommandLineAndWritesNoTrace)
{
    IsolatedEnv env;
    const QString exe = InstallLauncher(env);
    for (const QStringList& args : {QStringList{}, QStringList{"a=1,b=2,c=3"}, QStringList{"--anything", "%x%"},
                                    QStringList{"--verify", "--max-rate", "5M", "-stylesheet"}}) {
        QProcess p;
        QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
        SandboxOffForRoot(vars);
        p.setProcessEnvironment(vars);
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

// The toolkit's own options on the launcher's command line change nothing: the launcher
// neither ends, nor loads or reads what they name, nor shows anything else.
TEST(Startup, ToolkitOptionsOnTheCommandLineChangeNothing)
{
    IsolatedEnv env;
    const QString exe = InstallLauncher(env, true);
    PrivateDisplay display;
    if (display.Name().isEmpty())
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const QString style = env.WriteFile("named/style.qss", "* { color: red; background: blue; }");
    const QString plugins = env.Path("named/plugins");
    QDir().mkpath(plugins + "/platforms");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const QString& folder : {env.Path("named"), plugins, plugins + "/platforms"})
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS), 0);

    const Seen plain = StartAndLook(exe, {}, display.Name());
    ASSERT_TRUE(plain.running) << plain.error.toStdString();
    ASSERT_FALSE(plain.picture.isNull());

    const QStringList cases[] = {
        {"-platform", "nosuchplatform"}, {"-display", ":9999"}, {"-platformpluginpath", plugins},
        {"-stylesheet", style},          {"-reverse"},          {"-qwindowtitle", "Other title"},
    };
    for (const QStringList& args : cases) {
        const std::string what = args.join(' ').toStdString();
        const Seen seen = StartAndLook(exe, args, display.Name());
        EXPECT_TRUE(seen.running) << what << ": " << seen.error.toStdString();
        EXPECT_EQ(seen.title, plain.title) << what;
        EXPECT_TRUE(seen.picture == plain.picture) << what;
        char events[4096];
        EXPECT_LE(::read(watch, events, sizeof events), 0) << what << ": a file it names was opened";
    }
    ::close(watch);
}

// A game.xml or a config.xml that cannot be read: the start-up shows the "Error!" box and,
// once it is answered, the launcher ends with exit code 0.
TEST(Startup, AnUnreadableGameXmlOrConfigXmlEndsWithTheErrorBox)
{
    PrivateDisplay display;
    if (display.Name().isEmpty())
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    for (const char* file : {"L/data/XOLT/game.xml", "L/data/XOLT/config.xml"}) {
        IsolatedEnv env;
        const QString exe = InstallLauncher(env);
        env.WriteFile(file, "<root><not closed>");
        const FirstWindow seen = StartAndAnswer(exe, display.Name(), true);
        EXPECT_EQ(seen.title.toStdString(), "Error!") << file;
        EXPECT_EQ(seen.exitCode, 0) << file << ": " << seen.error.toStdString();
    }
}

// Skin pictures and the page's place within what the windows can show: beyond that the
// skin is as unusable as an unreadable config.xml (its box, then exit code 0); a frame
// picture that cannot be shown leaves a plain window of the default size.
TEST(Startup, ASkinBeyondWhatCanBeShownIsRefusedAndAMissingFramePictureStillShowsAWindow)
{
    PrivateDisplay display;
    if (display.Name().isEmpty())
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    QImage frame(400, 300, QImage::Format_ARGB32);
    frame.fill(QColor(40, 90, 160));
    QImage wide(9000, 300, QImage::Format_ARGB32);
    wide.fill(QColor(40, 90, 160));
    struct Case {
        const char* what;
        QImage frame;
        const char* page;
        const char* traced; // the reason in the trace; none: the skin is shown
    } cases[] = {
        {"frame picture 9000 pixels wide", wide, R"(x="30" y="50" width="340" height="180")",
         "res/main.png: picture of 9000 x 300 pixels, more than 8192 a side"},
        {"page of 40000 x 40000", frame, R"(x="0" y="0" width="40000" height="40000")",
         "HtmlContent: page at 0,0 of 40000 x 40000 pixels lies outside the login frame of 400 x 300"},
        {"page past the frame's edge", frame, R"(x="100" y="50" width="340" height="180")",
         "HtmlContent: page at 100,50 of 340 x 180 pixels lies outside the login frame of 400 x 300"},
        {"frame picture missing", QImage(), R"(x="30" y="50" width="340" height="180")", nullptr},
    };
    for (const Case& c : cases) {
        IsolatedEnv env;
        const QString exe = InstallLauncher(env);
        WriteSkin(env, c.frame, c.page);
        const FirstWindow seen = StartAndAnswer(exe, display.Name(), c.traced != nullptr);
        const QString log = QString::fromUtf8(ReadAll(env.Path("tmp/LauncherLog/launcher.log")));
        EXPECT_TRUE(seen.running) << c.what << ": " << seen.error.toStdString();
        if (c.traced) {
            EXPECT_EQ(seen.title.toStdString(), "Error!") << c.what;
            EXPECT_EQ(seen.exitCode, 0) << c.what << ": " << seen.error.toStdString();
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.traced))) << c.what << ": " << log.toStdString();
        } else {
            EXPECT_EQ(seen.size, QSize(472, 339)) << c.what;
        }
    }
}

// The web engine's description of its graphics set-up reaches the terminal only when the
// launcher traces; without the trace the run is otherwise the same.
TEST(Startup, TheWebEngineStartIsQuietOnAPlayersTerminal)
{
    IsolatedEnv env;
    const QString exe = InstallLauncher(env, true);
    const auto errorOutput = [&](bool tracing, int waitMs) {
        QProcess p;
        QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
        SandboxOffForRoot(vars);
        vars.remove("QT_LOGGING_RULES");
        if (tracing)
            vars.insert("LAUNCHER_TRACE", "1");
        p.setProcessEnvironment(vars);
        p.start(exe, {});
        EXPECT_TRUE(p.waitForStarted());
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < waitMs && !(tracing && err.contains("qt.webenginecontext"))) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
        }
        p.kill();
        p.waitForFinished();
        return QPair<QByteArray, qint64>(err + p.readAllStandardError(), clock.elapsed());
    };
    const auto traced = errorOutput(true, 30000);
    ASSERT_TRUE(traced.first.contains("qt.webenginecontext")) << traced.first.toStdString();
    // Untraced, for well past the time the traced run took to say it.
    const auto quiet = errorOutput(false, int(std::max<qint64>(4000, 3 * traced.second)));
    EXPECT_FALSE(quiet.first.contains("qt.webenginecontext")) << quiet.first.toStdString();
    EXPECT_FALSE(quiet.first.contains("GL Type")) << quiet.first.toStdString();
}
