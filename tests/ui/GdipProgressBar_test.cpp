// The picture progress bar, by the pixels of its parent's grab().
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include "controls/GdipProgressBar.h"
#include "support/TestEnv.h"

namespace {

const QColor kBehind(0, 0, 255);     // the parent's picture
const QColor kBackground(0, 200, 0); // the bar's part not done
const QColor kForeground(255, 0, 0); // the bar's part done

class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kBehind); }
};

QString Picture(const IsolatedEnv& env, const QString& name, QColor color, int w = 7, int h = 3)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    const QString path = env.Path(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

// One row of the bar as seen on its parent: the colour of each column.
std::vector<QColor> Row(QWidget& parent)
{
    const QImage shot = parent.grab().toImage();
    std::vector<QColor> row;
    for (int x = 0; x < 201; ++x)
        row.push_back(shot.pixelColor(x, 5));
    return row;
}

// Columns [from, to) all of one colour, within 2 per channel.
::testing::AssertionResult Span(const std::vector<QColor>& row, int from, int to, QColor expected)
{
    for (int x = from; x < to; ++x) {
        const QColor c = row[static_cast<size_t>(x)];
        if (std::abs(c.red() - expected.red()) > 2 || std::abs(c.green() - expected.green()) > 2 ||
            std::abs(c.blue() - expected.blue()) > 2)
            return ::testing::AssertionFailure() << "x=" << x << " is " << c.name().toStdString()
                                                 << ", expected " << expected.name().toStdString();
    }
    return ::testing::AssertionSuccess();
}

struct BarOnBackdrop {
    Backdrop parent;
    GdipProgressBar* bar = new GdipProgressBar(&parent);
    BarOnBackdrop()
    {
        parent.resize(201, 10);
        bar->setGeometry(0, 0, 201, 10);
        bar->SetRange(0, 100);
        parent.show();
    }
};

} // namespace

TEST(GdipProgressBar, BackgroundIsSqueezedIntoThePartNotDoneAndTheForegroundFillsTheDonePart)
{
    IsolatedEnv env;
    BarOnBackdrop b;
    b.bar->LoadImages(Picture(env, "bg.png", kBackground), Picture(env, "fg.png", kForeground));
    b.bar->SetPosition(0);
    EXPECT_TRUE(Span(Row(b.parent), 0, 201, kBackground));

    b.bar->SetPosition(50); // 201 px: the background from x = 100, the foreground 100 px wide
    const auto half = Row(b.parent);
    EXPECT_TRUE(Span(half, 0, 100, kForeground));
    EXPECT_TRUE(Span(half, 100, 201, kBackground));

    b.bar->SetPosition(100);
    EXPECT_TRUE(Span(Row(b.parent), 0, 201, kForeground));

    b.bar->SetPosition(250); // kept inside the range, like the platform's bar
    EXPECT_EQ(b.bar->GetPos(), 100);
    b.bar->SetPosition(-4);
    EXPECT_EQ(b.bar->GetPos(), 0);
}

TEST(GdipProgressBar, HalfTransparentForegroundLooksAlmostOpaqueAfterItsTenDraws)
{
    IsolatedEnv env;
    BarOnBackdrop b;
    b.bar->LoadImages(Picture(env, "bg.png", kBackground), Picture(env, "fg.png", QColor(255, 0, 0, 128)));
    b.bar->SetPosition(50);
    const auto row = Row(b.parent);
    // Over the parent's blue: one draw would give about (128, 0, 127); ten give red.
    EXPECT_TRUE(Span(row, 0, 100, kForeground));
    EXPECT_TRUE(Span(row, 100, 201, kBackground));
}

TEST(GdipProgressBar, MissingPictureDrawsNothingOfItsPart)
{
    IsolatedEnv env;
    {
        BarOnBackdrop b;
        b.bar->LoadImages(env.Path("missing.png"), Picture(env, "fg.png", kForeground));
        b.bar->SetPosition(50);
        const auto row = Row(b.parent);
        EXPECT_TRUE(Span(row, 0, 100, kForeground));
        EXPECT_TRUE(Span(row, 100, 201, kBehind)) << "no background: the parent shows through";
    }
    {
        BarOnBackdrop b;
        b.bar->LoadImages(Picture(env, "bg.png", kBackground), env.WriteFile("broken.png", "not a picture"));
        b.bar->SetPosition(50);
        const auto row = Row(b.parent);
        EXPECT_TRUE(Span(row, 0, 100, kBehind)) << "no foreground: the parent shows through";
        EXPECT_TRUE(Span(row, 100, 201, kBackground));
    }
}
