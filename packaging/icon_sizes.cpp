// Writes a picture as an application icon in the hicolor theme's sizes:
//   package_icons <picture> <hicolor folder> <icon name>
// gives <folder>/<N>x<N>/apps/<name>.png for each size from 16 up to the picture's own
// (48 and 64 always: menus and software centres ask for them), the picture scaled to fit
// and centred on a transparent square.
#include <algorithm>
#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: package_icons <picture> <hicolor folder> <icon name>\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]), folder = QString::fromLocal8Bit(argv[2]),
                  name = QString::fromLocal8Bit(argv[3]);
    const QImage picture(source);
    if (picture.isNull()) {
        std::fprintf(stderr, "package_icons: cannot read the picture %s\n", argv[1]);
        return 1;
    }
    const int own = std::max(picture.width(), picture.height());
    for (const int size : {16, 22, 24, 32, 48, 64, 96, 128, 192, 256, 512}) {
        if (size > std::max(own, 64))
            break;
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        const QImage scaled = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&icon);
        painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
        painter.end();
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(apps) || !icon.save(apps + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "package_icons: cannot write into %s\n", qPrintable(apps));
            return 1;
        }
    }
    return 0;
}
