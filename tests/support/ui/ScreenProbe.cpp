/*
 * Reads pixels from the primary screen and drives the pointer through the external xdotool
 * program. ScreenPixel() and SaveScreenshot() go through GrabScreen(), while PointerClick() and
 * PointerDrag() each build one chain of commands for a single Xdotool() run. Settle() and
 * Xdotool() wait through WaitFor(), so the windows under test go on handling events.
 */
#include "support/ui/ScreenProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

bool OnXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

QImage GrabScreen(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect r = area.isEmpty() ? screen->geometry() : area;
    // Window id 0 means the whole screen, not one window.
    return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

QRgb ScreenPixel(const QPoint& global)
{
    const QImage one = GrabScreen(QRect(global, QSize(1, 1)));
    // Alpha is forced to 255 so the value compares equal to a qRgb() colour; 0 is left to mean
    // that nothing was grabbed.
    return one.isNull() ? 0 : (one.pixel(0, 0) | 0xFF000000u);
}

void Settle(int ms)
{
    // The condition never holds, so the wait lasts its full time.
    WaitFor([] { return false; }, ms);
}

bool Xdotool(const QStringList& args)
{
    // Returning after the 15 s limit destroys p, which kills a process still running.
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    // Events keep flowing while it runs: the windows answer the pointer as it moves.
    if (!WaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PointerClick(const QPoint& global, int button, int repeat)
{
    return Xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"),
                    QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--delay"),
                    QStringLiteral("60"), QString::number(button)});
}

bool PointerDrag(const QPoint& from, const QPoint& to)
{
    QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("sleep"),     QStringLiteral("0.1"),     QStringLiteral("mousedown"),
                     QStringLiteral("1")};
    const int steps = 5;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on to: from x = 10 to 110
        // the stops are 30, 50, 70, 90 and 110.
        const QPoint at = from + (to - from) * i / steps;
        args << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
             << QString::number(at.x()) << QString::number(at.y());
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup")
         << QStringLiteral("1");
    return Xdotool(args);
}

void SaveScreenshot(const QString& name)
{
    const QString folder = qEnvironmentVariable("LAUNCHER_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    GrabScreen().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
