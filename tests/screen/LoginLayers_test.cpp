// The two-layer login window as the X server shows it: a translucent picture below and a
// colour-keyed dialog with image buttons above, checked by the pixels of the screen and
// driven with the real pointer.
#include <cstdlib>
#include <functional>
#include <vector>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/CGdipButton.h"
#include "controls/CStandardDialog.h"
#include "controls/CTranslucentDialog.h"
#include "support/TestEnv.h"
#include "support/ui/ScreenProbe.h"
#include "support/ui/SkinPictures.h"

namespace {

const QColor kPicture(40, 90, 160);
const QColor kKey(255, 0, 255);
const COLORREF kKeyRef = MakeColorRef(255, 0, 255);

QRgb Rgb(const QColor& c) { return c.rgb() | 0xFF000000u; }

class TestFrame : public CTranslucentDialog {
public:
    using Factory = std::function<CStandardDialog*(QWidget* parent)>;
    TestFrame(const QString& picture, Factory factory)
        : CTranslucentDialog(picture, nullptr), m_factory(std::move(factory))
    {
    }

protected:
    CStandardDialog* CreateStandardDialog() override { return m_factory ? m_factory(this) : nullptr; }

private:
    Factory m_factory;
};

// A colour-keyed dialog that records the commands of its buttons.
class Companion : public CStandardDialog {
public:
    explicit Companion(QWidget* parent) : CStandardDialog(kKeyRef, parent) {}
    std::vector<WPARAM> commands;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND)
            commands.push_back(wParam);
        return CStandardDialog::WindowProc(message, wParam, lParam);
    }
};

class Swatch : public QWidget {
public:
    Swatch(QWidget* parent, QColor colour, QRect place) : QWidget(parent), m_colour(colour)
    {
        setGeometry(place);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

QPoint CentredFor(QSize size)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    return work.topLeft() + QPoint((work.width() - size.width()) / 2, (work.height() - size.height()) / 2);
}

bool ScreenShows(QPoint global, const QColor& colour)
{
    return WaitFor([&] { return ScreenPixel(global) == Rgb(colour); }, 3000);
}

class LoginLayers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OnXServer()) << "run under tests/support/under-xvfb"; }
    IsolatedEnv env;
};

} // namespace

TEST_F(LoginLayers, PictureIsCentredCutAtHalfAlphaWithoutACompositorAndEscDoesNotCloseIt)
{
    const QString path = SavePicture(env, "bg.png", SoftEdgedPicture({400, 300}, kPicture, 20));
    const QPoint at = CentredFor({400, 300});
    const QRect across(0, at.y() + 150, 1280, 1);
    const QImage desktop = GrabScreen(across);

    TestFrame frame(path, nullptr);
    ASSERT_TRUE(frame.Create());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_EQ(frame.geometry(), QRect(at, QSize(400, 300)));
    ASSERT_TRUE(ScreenShows(at + QPoint(200, 150), kPicture));
    SaveScreenshot("frame-alone");

    // No compositor blends the soft edge here: each pixel across the picture is either the
    // desktop's or the picture's own colour, never the colour on black (a dark rim). The
    // picture starts where its alpha reaches one half, 11 pixels in (alpha 140).
    const QImage row = GrabScreen(across);
    int first = -1, last = -1;
    for (int x = 0; x < row.width(); ++x) {
        const QRgb shown = row.pixel(x, 0) | 0xFF000000u;
        const bool own = std::abs(qRed(shown) - kPicture.red()) <= 2 && std::abs(qGreen(shown) - kPicture.green()) <= 2 &&
                         std::abs(qBlue(shown) - kPicture.blue()) <= 2;
        if (own) {
            first = first < 0 ? x : first;
            last = x;
        } else {
            EXPECT_EQ(shown, desktop.pixel(x, 0) | 0xFF000000u) << "x " << x - at.x() << " of the picture";
        }
    }
    EXPECT_EQ(first, at.x() + 11);
    EXPECT_EQ(last, at.x() + 388);

    QTest::keyClick(&frame, Qt::Key_Escape);
    Settle(100);
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(LoginLayers, KeyColourShowsThePictureBelowTakesNoClicksAndTheCompanionFollowsADrag)
{
    const QString path = SavePicture(env, "bg.png", SoftEdgedPicture({400, 300}, kPicture, 0));
    Companion* companion = nullptr;
    TestFrame frame(path, [&](QWidget* parent) {
        companion = new Companion(parent);
        new Swatch(companion, QColor(254, 0, 255), QRect(40, 40, 60, 40)); // one unit off the key
        new Swatch(companion, kKey, QRect(140, 40, 60, 40));               // a child in the key colour
        return companion;
    });
    ASSERT_TRUE(frame.Create());
    ASSERT_NE(companion, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(companion));
    const QPoint at = frame.pos();
    // Over the whole picture: a layer inside its window on Linux, a window over it elsewhere.
    EXPECT_EQ(companion->mapToGlobal(QPoint(0, 0)), at);
    EXPECT_EQ(companion->size(), frame.size());
    EXPECT_EQ(companion->window() == &frame, CTranslucentDialog::CompanionIsLayer());

    ASSERT_TRUE(ScreenShows(at + QPoint(60, 60), QColor(254, 0, 255)));
    EXPECT_EQ(ScreenPixel(at + QPoint(160, 60)), Rgb(kPicture)) << "a child's key pixels are invisible";
    EXPECT_EQ(ScreenPixel(at + QPoint(300, 200)), Rgb(kPicture)) << "the background is invisible";
    SaveScreenshot("frame-and-keyed-companion");

    // Pressing on a key pixel reaches the picture below, which is dragged; the companion follows.
    ASSERT_TRUE(PointerDrag(at + QPoint(300, 200), at + QPoint(340, 230)));
    ASSERT_TRUE(WaitFor([&] { return frame.pos() == at + QPoint(40, 30); }))
        << frame.pos().x() << "," << frame.pos().y();
    EXPECT_TRUE(WaitFor([&] { return companion->mapToGlobal(QPoint(0, 0)) == frame.pos(); }));
    EXPECT_TRUE(ScreenShows(at + QPoint(40, 30) + QPoint(60, 60), QColor(254, 0, 255)));

    // A press on the companion's own pixels belongs to the companion: nothing moves.
    const QPoint now = frame.pos();
    ASSERT_TRUE(PointerDrag(now + QPoint(60, 60), now + QPoint(100, 100)));
    Settle(200);
    EXPECT_EQ(frame.pos(), now);
    EXPECT_EQ(companion->mapToGlobal(QPoint(0, 0)), now);

    // A companion window moved on its own (as a window manager may move it): the picture follows.
    if (CTranslucentDialog::CompanionIsLayer())
        return;
    companion->move(now + QPoint(-30, 20));
    EXPECT_TRUE(WaitFor([&] { return frame.pos() == now + QPoint(-30, 20); }));
    EXPECT_TRUE(ScreenShows(now + QPoint(-30, 20) + QPoint(300, 200), kPicture));
}

TEST_F(LoginLayers, ImageButtonLeavesItsClearCornerInvisibleAndCountsEveryClick)
{
    const QString path = SavePicture(env, "bg.png", SoftEdgedPicture({400, 300}, kPicture, 0));
    // A 20 x 20 picture on a 40 x 40 button: the clear 5 x 5 corner becomes 10 x 10.
    const QColor face(200, 60, 30);
    const QString picture = SavePicture(env, "button.png", PictureWithClearCorner({20, 20}, face, 5));
    Companion* companion = nullptr;
    CGdipButton* button = nullptr;
    TestFrame frame(path, [&](QWidget* parent) {
        companion = new Companion(parent);
        button = new CGdipButton(companion);
        EXPECT_TRUE(button->LoadStdImage(picture));
        button->SetDlgCtrlID(106);
        button->setGeometry(100, 100, 40, 40);
        return companion;
    });
    ASSERT_TRUE(frame.Create());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(companion));
    const QPoint at = frame.pos() + QPoint(100, 100);

    ASSERT_TRUE(ScreenShows(at + QPoint(20, 20), face));
    EXPECT_EQ(ScreenPixel(at + QPoint(2, 2)), Rgb(kPicture)) << "the clear corner shows the picture below";
    EXPECT_EQ(ScreenPixel(at + QPoint(12, 12)), Rgb(face));
    EXPECT_EQ(ScreenPixel(at + QPoint(39, 39)), Rgb(face)) << "scaled to the whole button";
    SaveScreenshot("image-button");

    // Two quick clicks are two commands; a click on the clear corner is none.
    ASSERT_TRUE(PointerClick(at + QPoint(25, 25), 1, 2));
    EXPECT_TRUE(WaitFor([&] { return companion->commands.size() == 2; }));
    ASSERT_TRUE(PointerClick(at + QPoint(3, 3)));
    Settle(200);
    EXPECT_EQ(companion->commands, (std::vector<WPARAM>{106, 106}));

    // Hovered it is brightened (each colour x 1.05 + 0.05, alpha kept); the pointer is a hand.
    ASSERT_TRUE(Xdotool({"mousemove", QString::number(at.x() + 30), QString::number(at.y() + 30)}));
    EXPECT_TRUE(ScreenShows(at + QPoint(20, 20), QColor(223, 76, 44)));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    ASSERT_TRUE(Xdotool({"mousemove", "5", "5"}));
    EXPECT_TRUE(ScreenShows(at + QPoint(20, 20), face));

    // Disabled it is grey: 0.3 red + 0.59 green + 0.11 blue.
    button->setEnabled(false);
    EXPECT_TRUE(ScreenShows(at + QPoint(20, 20), QColor(99, 99, 99)));
}
