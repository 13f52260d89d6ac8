// The page host in a process of its own: page_probe URL EVENT loads URL, prints every call
// of the page as "EVENT <name>\t<params>" and ends cleanly once EVENT has come (exit code
// 0), or after 60 seconds (exit code 2). Its browser storage is the user's, as in the
// launcher, so what one run's page stores the next run's page finds; with LAUNCHER_TRACE=1
// it traces into the launcher's log folder, as the launcher does. Two events are the
// probe's own, told only when they are the EVENT waited for: "Loaded" when the requested
// page has loaded, "Note" when the message that stands in for a page that cannot be loaded
// comes up.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QTimer>

#include "app/Trace.h"
#include "util/Folders.h"
#include "windows/CHtmlContentDlg.h"
#include "windows/LoginPageNote.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 1;
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString last = QString::fromLocal8Bit(argv[2]);
    QString temp;
    GetTempFolder(temp);
    InitTrace(temp + QStringLiteral("LauncherLog/"));
    auto page = std::make_unique<CHtmlContentDlg>();
    QWidget panel;
    panel.resize(400, 300);
    page->Create(&panel);
    page->resize(400, 300);
    auto* note = new LoginPageNote(*page, &panel);
    panel.show();
    const auto report = [&](const QString& eventName, const QString& params) {
        std::printf("EVENT %s\t%s\n", eventName.toUtf8().constData(), params.toUtf8().constData());
        std::fflush(stdout);
        if (eventName == last)
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    };
    page->SetEventCallback(report);
    // The probe's own events are told only when waited for.
    if (last == QLatin1String("Loaded"))
        page->SetLoadedCallback([&] { report(QStringLiteral("Loaded"), QString()); });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (note->isVisible()) {
            watch.stop();
            report(QStringLiteral("Note"), QString());
        }
    });
    if (last == QLatin1String("Note"))
        watch.start(50);
    page->Navigate(url);
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(2); });
    const int code = app.exec();
    delete note;
    page.reset(); // the page and its profile go first, writing the storage out
    return code;
}
