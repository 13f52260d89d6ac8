// Skin pictures on a screen of scale 2 (this program run with QT_SCALE_FACTOR=2, see
// tests/CMakeLists.txt): the "@2x" picture beside a skin picture is drawn pixel for pixel;
// without one the 1x picture is scaled up as before.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

#include "controls/CGdipButton.h"
#include "controls/CTranslucentDialog.h"
#include "support/TestEnv.h"
#include "support/ui/SkinPictures.h"

namespace {

// A picture of one-pixel stripes: scaled up from half its size it could not be.
QImage Stripes(QSize size)
{
    QImage picture(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, x % 2 ? qRgb(200, 30, 30) : qRgb(30, 30, 200));
    return picture;
}

QImage Plain(QSize size, QRgb colour)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

class Frame : public CTranslucentDialog {
public:
    using CTranslucentDialog::CTranslucentDialog;
};

} // namespace

TEST(HiDpiPictures, TheDoubledPictureIsDrawnPixelForPixelAndTheWindowKeepsItsSizeInPoints)
{
    if (QGuiApplication::primaryScreen()->devicePixelRatio() < 2)
        GTEST_SKIP() << "needs a screen of scale 2: run as the ctest entry ui.HiDpiAt2x";
    IsolatedEnv env;
    SavePicture(env, "skin/bg.png", Plain({60, 40}, qRgb(0, 160, 0)));
    const QImage doubled = Stripes({120, 80});
    SavePicture(env, "skin/bg@2x.png", doubled);
    SavePicture(env, "skin/button.png", Plain({10, 10}, qRgb(0, 160, 0)));
    const QImage button2 = Stripes({20, 20});
    SavePicture(env, "skin/button@2x.png", button2);
    SavePicture(env, "skin/lone.png", Plain({10, 10}, qRgb(250, 250, 0)));

    Frame frame(env.Path("skin/bg.png"), nullptr);
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(frame.size(), QSize(60, 40)) << "the size in points";
    const QImage shown = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(120, 80));
    EXPECT_EQ(shown, doubled.convertToFormat(QImage::Format_RGB32));

    CGdipButton sharp(&frame), lone(&frame);
    ASSERT_TRUE(sharp.LoadStdImage(env.Path("skin/button.png")));
    ASSERT_TRUE(lone.LoadStdImage(env.Path("skin/lone.png")));
    sharp.setGeometry(0, 0, 10, 10);
    lone.setGeometry(20, 0, 10, 10);
    const QImage sharpShown = sharp.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(sharpShown.size(), QSize(20, 20));
    EXPECT_EQ(sharpShown, button2.convertToFormat(QImage::Format_RGB32));
    const QImage loneShown = lone.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(loneShown.pixel(7, 7), qRgb(250, 250, 0)) << "without an @2x picture the 1x one, scaled";
}
