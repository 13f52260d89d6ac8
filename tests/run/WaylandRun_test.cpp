// The demo run on a Wayland desktop (weston, headless): the login is one window whose
// picture, buttons and page stand where the skin puts them, with no key colour anywhere,
// and the run reaches the game. Skipped where weston cannot start.
#include <cstdlib>

#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include "DemoRun.h"
#include "Weston.h"

namespace {

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Where on the screen the picture's opaque pixels outside the page and the buttons are
// (its title band and its sides); (-1, -1) when nowhere.
QPoint Find(const QImage& screen, const QImage& picture)
{
    std::vector<QPoint> samples;
    const auto add = [&](int x, int y) {
        if (qAlpha(picture.pixel(x, y)) == 255)
            samples.push_back(QPoint(x, y));
    };
    for (int x = 40; x <= 660; x += 60)
        for (int y = 10; y <= 70; y += 15)
            add(x, y);
    for (int y = 100; y <= 400; y += 60) {
        add(15, y);
        add(745, y);
    }
    for (int top = 0; top + picture.height() <= screen.height(); ++top) {
        for (int left = 0; left + picture.width() <= screen.width(); ++left) {
            bool all = !samples.empty();
            for (const QPoint& p : samples) {
                if (!Near(screen.pixel(left + p.x(), top + p.y()), picture.pixel(p), 3)) {
                    all = false;
                    break;
                }
            }
            if (all)
                return QPoint(left, top);
        }
    }
    return QPoint(-1, -1);
}

QString ShotPath(const char* name)
{
    const QString folder = qEnvironmentVariable("LAUNCHER_SCREENSHOTS");
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

TEST(WaylandRun, TheLoginIsOneWindowWithThePageInThePictureAndTheRunReachesTheGame)
{
    DemoRun run(true);
    ASSERT_NE(run.server->Port(), 0);
    Weston weston;
    if (!weston.Failure().isEmpty())
        GTEST_SKIP() << "no Wayland test here: " << weston.Failure().toStdString();
    run.Start(weston.Vars());
    ASSERT_TRUE(run.WaitForTrace(QStringLiteral("页面加载完成"), 90)) << run.Trace().toStdString();
    QThread::msleep(800); // the page is shown; it logs in by itself 2.5 s after its load
    const QImage screen = weston.Screenshot(ShotPath("wayland-login.png"));
    ASSERT_FALSE(screen.isNull()) << "weston-screenshooter gave nothing";

    const QImage picture = QImage(run.SkinFile(QStringLiteral("main.png"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(760, 500));
    const QPoint at = Find(screen, picture);
    ASSERT_NE(at, QPoint(-1, -1)) << "the login picture is not on the screen";

    int keyPixels = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            keyPixels += (screen.pixel(x, y) & 0xFFFFFFu) == 0xFF00FFu;
    EXPECT_EQ(keyPixels, 0) << "the key colour is never drawn";

    // The page inside the picture at the skin's place (30, 76, 700 x 344): its dark blue top.
    EXPECT_TRUE(Near(screen.pixel(at + QPoint(30 + 6, 76 + 6)), qRgb(0x23, 0x32, 0x4f), 8));
    EXPECT_TRUE(Near(screen.pixel(at + QPoint(30 + 6, 76 + 338)), qRgb(0x14, 0x1c, 0x2d), 8));
    // Each button's picture at its place, over the frame's picture where it is translucent.
    const struct {
        const char* file;
        QRect place;
    } buttons[] = {{"min.png", {684, 20, 26, 26}},    {"close.png", {716, 20, 26, 26}},
                   {"home.png", {30, 436, 150, 40}},  {"buy.png", {206, 436, 150, 40}},
                   {"forum.png", {382, 436, 150, 40}}, {"service.png", {558, 436, 150, 40}}};
    for (const auto& b : buttons) {
        const QImage face = QImage(run.SkinFile(QLatin1String(b.file)))
                                .scaled(b.place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
        int compared = 0, matched = 0;
        for (int y = 1; y < face.height() - 1; y += 2) {
            for (int x = 1; x < face.width() - 1; x += 2) {
                const QRgb f = face.pixel(x, y);
                const int a = qAlpha(f);
                if (a < 128)
                    continue;
                const QRgb under = picture.pixel(b.place.topLeft() + QPoint(x, y));
                const auto mix = [a](int top, int below) { return (top * a + below * (255 - a)) / 255; };
                const QRgb expected = qRgb(mix(qRed(f), qRed(under)), mix(qGreen(f), qGreen(under)),
                                           mix(qBlue(f), qBlue(under)));
                ++compared;
                matched += Near(screen.pixel(at + b.place.topLeft() + QPoint(x, y)), expected, 12);
            }
        }
        EXPECT_GT(compared, 0) << b.file;
        EXPECT_GE(matched * 10, compared * 9) << b.file << ": " << matched << " of " << compared;
    }

    ASSERT_EQ(run.WaitForExit(0, 120), 0) << run.Trace().toStdString();
    EXPECT_EQ(run.GameStarts().size(), 1);
}
