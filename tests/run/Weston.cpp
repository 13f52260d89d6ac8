/*
 * Runs weston as a child process in a temporary runtime folder and takes pictures of its output.
 * The constructor blocks until the compositor's socket appears in that folder, or fills m_failure,
 * which a test checks before it goes on. Vars() leads both the launcher and the screenshooter to
 * that socket.
 */
#include "Weston.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

Weston::Weston() : m_socket(QStringLiteral("launcher-test-%1").arg(QCoreApplication::applicationPid()))
{
    // Owner-only access, as the XDG rules demand of a runtime folder.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    vars.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    vars.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process.setProcessEnvironment(vars);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_runtime.filePath(QStringLiteral("weston.log")));
    // --debug lets the screenshooter in.
    m_process.start(QStringLiteral("weston"),
                    {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + m_socket,
                     QStringLiteral("--width=1280"), QStringLiteral("--height=800"), QStringLiteral("--use-pixman"),
                     QStringLiteral("--idle-time=0"), QStringLiteral("--debug")});
    if (!m_process.waitForStarted(5000)) {
        m_failure = QStringLiteral("weston cannot be started: ") + m_process.errorString();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A started process does not yet accept clients; the socket file shows that it listens. Polls
    // for up to 15 s, less when weston exits early.
    while (!QFileInfo::exists(m_runtime.filePath(m_socket)) && clock.elapsed() < 15000) {
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    // Timeout and early exit both end here; the log's last 400 bytes go into the reason.
    if (!QFileInfo::exists(m_runtime.filePath(m_socket))) {
        QFile log(m_runtime.filePath(QStringLiteral("weston.log")));
        log.open(QIODevice::ReadOnly);
        m_failure = QStringLiteral("weston did not start: ") + QString::fromUtf8(log.readAll().right(400));
    }
}

Weston::~Weston()
{
    // Asks first and kills after 5 s; the last wait collects the killed process before m_runtime
    // removes its folder.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QStringList Weston::Vars() const
{
    return {QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("WAYLAND_DISPLAY=") + m_socket,
            QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime.path()};
}

QImage Weston::Screenshot(const QString& saveAs) const
{
    const QString folder = m_runtime.filePath(QStringLiteral("shots"));
    // Emptied each time, so the PNG picked below comes from this call.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QProcess shooter;
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' only, so a value may hold more of them.
    for (const QString& var : Vars())
        vars.insert(var.section(QLatin1Char('='), 0, 0), var.section(QLatin1Char('='), 1));
    shooter.setProcessEnvironment(vars);
    shooter.setWorkingDirectory(folder);
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(15000) || shooter.exitCode() != 0)
        return QImage();
    const QStringList shots = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (shots.isEmpty())
        return QImage();
    const QImage shot(QDir(folder).filePath(shots.first()));
    if (!saveAs.isEmpty())
        shot.save(saveAs);
    // RGB32 gives every pixel alpha 255.
    return shot.convertToFormat(QImage::Format_RGB32);
}
