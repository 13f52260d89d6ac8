/*
 * Paints simple pictures in memory and puts them together into a login skin. MakeLoginSkin() has
 * each picture drawn, saves it through SavePicture() and keeps the returned path in the
 * SkinConfig, so the skin refers to files in the test's own folder.
 */
#include "support/ui/SkinPictures.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "support/TestEnv.h"

QImage SoftEdgedPicture(QSize size, QColor colour, int edge)
{
    QImage picture(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Distance to the nearest border, 0 on the outermost pixels. With edge 12, a pixel 6
            // inside gets alpha 6 * 255 / 12 = 127, and from 12 on it stays at 255. An edge of 0
            // or less skips the division and gives an opaque picture.
            const int inside = std::min({x, y, size.width() - 1 - x, size.height() - 1 - y});
            const int alpha = edge <= 0 ? 255 : std::min(255, inside * 255 / edge);
            picture.setPixel(x, y, qRgba(colour.red(), colour.green(), colour.blue(), alpha));
        }
    }
    return picture;
}

QImage PictureWithClearCorner(QSize size, QColor colour, int corner)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(colour);
    // corner must not exceed the picture's width or height, since setPixel() needs a position
    // inside it.
    for (int y = 0; y < corner; ++y)
        for (int x = 0; x < corner; ++x)
            picture.setPixel(x, y, qRgba(0, 0, 0, 0));
    return picture;
}

QString SavePicture(const IsolatedEnv& env, const QString& relative, const QImage& picture)
{
    const QString path = env.Path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A failed save marks the test as failed but does not stop it; the path is returned all the
    // same.
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    return path;
}

SkinConfig MakeLoginSkin(const IsolatedEnv& env, const QString& url)
{
    using namespace login_skin;
    SkinConfig skin;
    skin.colorRef = MakeColorRef(kKey.red(), kKey.green(), kKey.blue());
    skin.mainBackground =
        SavePicture(env, QStringLiteral("skin/bg.png"), SoftEdgedPicture({400, 300}, kFrame, 12));
    const SkinButton places[6] = {{330, 14, 24, 24, {}, {}},  {362, 14, 24, 24, {}, {}},
                                  {30, 250, 70, 30, {}, {}},  {115, 250, 70, 30, {}, {}},
                                  {200, 250, 70, 30, {}, {}}, {285, 250, 70, 30, {}, {}}};
    for (int slot = 0; slot < 6; ++slot) {
        // Copies the whole entry, empty file name included, so the file has to be set after it.
        skin.buttons[slot] = places[slot];
        const QSize half(places[slot].width / 2, places[slot].height / 2);
        skin.buttons[slot].file = SavePicture(env, QStringLiteral("skin/button%1.png").arg(slot),
                                              PictureWithClearCorner(half, kButtons[slot], 3));
    }
    skin.html = {30, 50, 340, 180};
    skin.htmlUrl = url;
    return skin;
}
