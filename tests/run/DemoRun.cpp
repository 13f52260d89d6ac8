/*
 * Builds a throwaway demo install in a test environment, runs the launcher binary against it and
 * lets a test watch and drive the result. The constructor starts a local operator server, has a
 * Python script generate the demo with that server's URL, and copies the launcher in. Tests then
 * start launchers, referring to each by the index they get back, and follow them through log
 * files, exit codes and X11 windows. Resource changes go into the operator directory, with the
 * list signed again.
 */
#include "DemoRun.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include "util/Ed25519Key.h"

namespace {

// Returns whatever reached standard output, even after a failure or the 30 second timeout, so a
// program that can't start looks the same as one that printed nothing.
QByteArray Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

} // namespace

// m_demo is computed from env, so env must be declared before it in the class. The server has to
// exist before the script runs because its URL is passed as --base-url.
DemoRun::DemoRun(bool autoLogin, const QStringList& demoOptions) : m_demo(env.Path(QStringLiteral("demo")))
{
    QDir().mkpath(m_demo + QStringLiteral("/operator"));
    QDir().mkpath(env.Path(QStringLiteral("cwd")));
    server = std::make_unique<OperatorServer>(m_demo + QStringLiteral("/operator"));
    QStringList args{QStringLiteral(LAUNCHER_TOOLS_DIR "/make_demo.py"), QStringLiteral("--out"), m_demo,
                     QStringLiteral("--base-url"), server->Url(QStringLiteral("/"))};
    if (autoLogin)
        args << QStringLiteral("--auto-login");
    args << demoOptions;
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(QStringLiteral("python3"), args);
    EXPECT_TRUE(make.waitForFinished(120000) && make.exitCode() == 0) << "make_demo.py failed";
    // QFile::copy neither creates directories nor overwrites, so the script must have made L and
    // left no launcher in it.
    EXPECT_TRUE(QFile::copy(QStringLiteral(LAUNCHER_BINARY), m_demo + QStringLiteral("/L/launcher")));
}

DemoRun::~DemoRun()
{
    // Waiting after the kill makes sure the processes are gone before the members they depend on
    // are destroyed.
    for (auto& launcher : m_launchers) {
        if (launcher->state() != QProcess::NotRunning) {
            launcher->kill();
            launcher->waitForFinished(10000);
        }
    }
}

QString DemoRun::Operator(const QString& relative) const
{
    return m_demo + QStringLiteral("/operator/") + relative;
}

QString DemoRun::Installed(const QString& relative) const
{
    return env.Path(QStringLiteral("data/XOLT-demo/")) + relative;
}

QStringList DemoRun::GameStarts() const
{
    return QString::fromUtf8(ReadAll(GameLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int DemoRun::UnpackRuns() const
{
    return static_cast<int>(ReadAll(Installed(QStringLiteral("unpack.log"))).count("unpacked"));
}

// Keeps the list in step with the new content: for "abc" the entry gets size="3" and
// md5="900150983cd24fb0d6963f7d28e17f72".
void DemoRun::ChangeResource(const QString& file, const QByteArray& content)
{
    env.WriteFile(QStringLiteral("demo/operator/") + file, content);
    QString list = QString::fromUtf8(ReadAll(Operator(QStringLiteral("list.xml"))));
    // Matches only up to the md5 value, in this attribute order, so later attributes survive. A
    // file that isn't listed leaves the list text unchanged.
    const QRegularExpression entry(QStringLiteral("<res file=\"%1\" size=\"\\d+\" md5=\"[0-9a-f]+\"")
                                       .arg(QRegularExpression::escape(file)));
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    list.replace(
        entry,
        QStringLiteral("<res file=\"%1\" size=\"%2\" md5=\"%3\"").arg(file).arg(content.size()).arg(md5));
    PublishList(list.toUtf8());
}

void DemoRun::PublishList(const QByteArray& list)
{
    env.WriteFile(QStringLiteral("demo/operator/list.xml"), list);
    const auto key = Ed25519Key::FromPem(ReadAll(m_demo + QStringLiteral("/keys/list-key.pem")));
    ASSERT_TRUE(key) << "the demo's signing key";
    // The signature covers exactly the bytes written above; any reformatting in between would
    // invalidate it.
    env.WriteFile(QStringLiteral("demo/operator/list.xml.sig"), key->Sign(list));
}

QString DemoRun::SkinFile(const QString& name) const { return m_demo + QStringLiteral("/L/res/skin/") + name; }

int DemoRun::Start(const QStringList& extra, const QStringList& args)
{
    auto launcher = std::make_unique<QProcess>();
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    // Splits at the first equals sign only: "A=b=c" sets A to "b=c".
    for (const QString& var : extra)
        vars.insert(var.section(QLatin1Char('='), 0, 0), var.section(QLatin1Char('='), 1));
    // Set after the extra variables, so a caller can't override it.
    vars.insert(QStringLiteral("LAUNCHER_TRACE"), QStringLiteral("1"));
    if (::geteuid() == 0) // Qt WebEngine runs as root only without its sandbox
        vars.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    launcher->setProcessEnvironment(vars);
    launcher->setWorkingDirectory(env.Path(QStringLiteral("cwd")));
    launcher->setProcessChannelMode(QProcess::MergedChannels);
    // The size before the push equals the index returned below, so launcher 0 writes to
    // launcher0.out.
    launcher->setStandardOutputFile(env.Path(QStringLiteral("launcher%1.out").arg(m_launchers.size())));
    launcher->start(m_demo + QStringLiteral("/L/launcher"), args);
    EXPECT_TRUE(launcher->waitForStarted());
    m_launchers.push_back(std::move(launcher));
    return static_cast<int>(m_launchers.size()) - 1;
}

// A timeout and a crash both give -1; after a timeout the launcher is left running.
int DemoRun::WaitForExit(int index, int seconds)
{
    QProcess& launcher = Launcher(index);
    if (!launcher.waitForFinished(seconds * 1000))
        return -1;
    return launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -1;
}

QString DemoRun::Trace() const
{
    return QString::fromUtf8(ReadAll(env.Path(QStringLiteral("tmp/LauncherLog/launcher.log"))));
}

// The count is checked before the clock, so text already present succeeds even with zero seconds.
bool DemoRun::WaitForTrace(const QString& text, int seconds, int times)
{
    QElapsedTimer timer;
    timer.start();
    while (TraceCount(text) < times) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QThread::msleep(100);
    }
    return true;
}

QStringList DemoRun::Windows(const QString& name) const
{
    // xdotool treats the name as a regular expression; the anchors demand the whole title, and
    // special characters in it keep their meaning.
    const QString found = QString::fromUtf8(Run(
        QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), QLatin1Char('^') + name + QLatin1Char('$')}));
    return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool DemoRun::WaitForWindow(const QString& name, int seconds) const
{
    QElapsedTimer timer;
    timer.start();
    while (Windows(name).isEmpty()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QThread::msleep(100);
    }
    return true;
}

bool DemoRun::Xdotool(const QStringList& args) const
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(15000) && p.exitCode() == 0;
}

bool DemoRun::PressInWindow(const QString& name, const QString& key) const
{
    const QStringList windows = Windows(name);
    if (windows.isEmpty())
        return false;
    // No window manager here: the box is given the keyboard directly.
    return Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.first()}) &&
           Xdotool({QStringLiteral("key"), key});
}

QPoint DemoRun::LoginPoint(int x, int y)
{
    // The demo's login picture is 760 x 500, centred on the work area.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // On a 1920 x 1080 work area at the origin the picture starts at (580, 290), so (10, 20)
    // becomes (590, 310).
    return QPoint(work.left() + (work.width() - 760) / 2 + x, work.top() + (work.height() - 500) / 2 + y);
}
