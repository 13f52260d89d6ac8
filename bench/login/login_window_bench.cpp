// login_window_bench SKIN_FOLDER URL: makes a small skin in SKIN_FOLDER (a 400 x 300 soft-
// edged picture and six buttons), opens the login window on it the way the host does
// (page hidden until its load, then shown) and prints "SHOWN" once the page has been
// painted. Then it waits for its standard input to close.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebEngineView>

#include "windows/FrameDlg.h"
#include "windows/WidgetDlg.h"

namespace {

QString Save(const QString& folder, const QString& name, const QImage& picture)
{
    const QString path = folder + QLatin1Char('/') + name;
    picture.save(path, "PNG");
    return path;
}

QImage Picture(QSize size, QColor colour, int softEdge)
{
    QImage picture(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int inside = std::min({x, y, size.width() - 1 - x, size.height() - 1 - y});
            const int alpha = softEdge ? std::min(255, inside * 255 / softEdge) : 255;
            picture.setPixel(x, y, qRgba(colour.red(), colour.green(), colour.blue(), alpha));
        }
    }
    return picture;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 1;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    SkinConfig skin;
    skin.colorRef = MakeColorRef(255, 0, 255);
    skin.mainBackground =
        Save(folder, QStringLiteral("bg.png"), Picture({400, 300}, QColor(40, 90, 160), 12));
    for (int slot = 0; slot < 6; ++slot) {
        skin.buttons[slot] = {30 + slot * 60, 250, 50, 30, {}, {}};
        skin.buttons[slot].file = Save(folder, QStringLiteral("b%1.png").arg(slot),
                                       Picture({50, 30}, QColor(200, 40 * slot, 40), 0));
    }
    skin.html = {30, 50, 340, 180};
    skin.htmlUrl = QString::fromLocal8Bit(argv[2]);

    auto* frame = new FrameDlg(skin, nullptr);
    frame->Create();
    CHtmlContentDlg& page = *frame->GetHtmlContent();
    page.hide();
    page.SetLoadedCallback([&page] {
        page.show();
        // Shown once the window system has had the page's first picture.
        QTimer::singleShot(0, [] {
            std::printf("SHOWN\n");
            std::fflush(stdout);
        });
    });
    page.Navigate(skin.htmlUrl);

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    const int code = app.exec();
    delete frame;
    return code;
}
