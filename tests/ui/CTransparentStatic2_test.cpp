// The transparent label over a patterned parent, by the pixels of grab().
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include "controls/CTransparentStatic2.h"

namespace {

// A picture no solid fill could pass for: stripes of two colours, 3 px wide.
class Striped : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int x = 0; x < width(); x += 3)
            p.fillRect(QRect(x, 0, 3, height()), (x / 3) % 2 ? QColor(40, 60, 90) : QColor(90, 30, 30));
    }
};

class Dark : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

// The parent's own picture, without its children.
QImage ParentPicture(QWidget& parent)
{
    QImage image(parent.size(), QImage::Format_ARGB32_Premultiplied);
    parent.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

} // namespace

TEST(CTransparentStatic2, ShorterTextLeavesNoTraceAndTheParentShowsBetweenTheLetters)
{
    Striped parent;
    parent.resize(600, 60);
    auto* label = new CTransparentStatic2(QStringLiteral("Static_Tips"), &parent);
    label->setGeometry(10, 10, 580, 40);
    label->SetLabelColor(0xFFFFFF);
    label->SetFontSize(-20);
    parent.show();
    label->SetWindowText(
        QStringLiteral("正在下载微端, 请稍后!    当前下载速度: 512kb/s,     剩余下载时间: 0分19秒"));
    const QImage picture = ParentPicture(parent).convertToFormat(QImage::Format_RGB32);
    const QImage longShot = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);

    label->SetWindowText(QStringLiteral("解压完成!"));
    const QImage shortShot = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("LAUNCHER_SHOTS")) {
        longShot.save(qEnvironmentVariable("LAUNCHER_SHOTS") + QStringLiteral("/label-long.png"));
        shortShot.save(qEnvironmentVariable("LAUNCHER_SHOTS") + QStringLiteral("/label-short.png"));
    }

    // The short text ends well before x = 200; beyond it the long text was drawn.
    int longTextPixels = 0, changedAfterShort = 0;
    for (int y = 10; y < 50; ++y) {
        for (int x = 200; x < 590; ++x) {
            longTextPixels += longShot.pixel(x, y) != picture.pixel(x, y);
            changedAfterShort += shortShot.pixel(x, y) != picture.pixel(x, y);
        }
    }
    EXPECT_GT(longTextPixels, 500) << "the long text was drawn there";
    EXPECT_EQ(changedAfterShort, 0) << "nothing of the long text remains";

    // Inside the short text's box: letters are lighter than the parent; everything else is
    // exactly the parent's (striped) picture, not a fill of the label's own.
    int letters = 0, between = 0;
    for (int y = 10; y < 40; ++y) {
        for (int x = 10; x < 110; ++x) {
            const QColor shown = shortShot.pixelColor(x, y), under = picture.pixelColor(x, y);
            if (shown == under) {
                ++between;
            } else {
                ++letters;
                EXPECT_GE(shown.lightness(), under.lightness()) << x << "," << y;
            }
        }
    }
    EXPECT_GT(letters, 100);
    EXPECT_GT(between, 1000);
}

TEST(CTransparentStatic2, ChineseTextIsDrawnWithAFaceTheMachineHasAtTheAskedSize)
{
    struct Case {
        int height;
        int minGlyph, maxGlyph; // height of the drawn character in pixels
    } cases[] = {
        {-20, 15, 21}, // character height
        {20, 12, 18},  // cell height: the face's leading comes off
    };
    for (const Case& c : cases) {
        Dark parent;
        parent.resize(60, 40);
        auto* label = new CTransparentStatic2(QStringLiteral("正"), &parent);
        label->setGeometry(0, 0, 60, 40);
        label->SetLabelColor(0xFFFFFF);
        label->SetFontSize(c.height);
        parent.show();
        const QImage shot = parent.grab().toImage();
        int lit = 0, top = 40, bottom = -1;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                if (qGray(shot.pixel(x, y)) > 128) {
                    ++lit;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        EXPECT_GT(lit, 30) << c.height << ": the character was drawn";
        EXPECT_GE(bottom - top + 1, c.minGlyph) << c.height;
        EXPECT_LE(bottom - top + 1, c.maxGlyph) << c.height;
    }
}
