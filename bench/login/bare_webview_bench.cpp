// bare_webview_bench URL: a plain Qt WebEngine view of 340 x 180 loading URL; prints
// "SHOWN" once the loaded page has been painted, then waits for its standard input to close.
#include <cstdio>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebEngineView>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 1;
    QWebEngineView view;
    view.resize(340, 180);
    view.show();
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool) {
        QTimer::singleShot(0, [] {
            std::printf("SHOWN\n");
            std::fflush(stdout);
        });
    });
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}
