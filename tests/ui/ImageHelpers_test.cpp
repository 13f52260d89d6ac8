// Pictures from files and the off-screen drawing buffer, checked by their pixels.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "controls/CGdiMemDC.h"
#include "controls/CGdiPlusBitmap.h"
#include "support/TestEnv.h"

namespace {

// Fills small in-memory images with flat colours, draws on them through the class under test and
// compares pixels afterwards. The picture test saves a PNG and loads it back, then loads a missing
// and a broken file and expects drawing them to change nothing. The buffer tests open an inner
// scope around the buffer, because its content reaches the target at the end of that scope, and
// end the painter before reading the final pixels.
QImage Canvas(int w, int h, QColor fill)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

} // namespace

TEST(ImageHelpers, PictureKeepsItsAlphaAndAMissingOneMeasuresZeroAndDrawsNothing)
{
    IsolatedEnv env;
    // Not premultiplied, so the value given to fill is stored as it is and the alpha of 128 can be
    // compared exactly.
    QImage source(4, 2, QImage::Format_ARGB32);
    source.fill(qRgba(255, 0, 0, 128));
    const QString path = env.Path(QStringLiteral("half.png"));
    ASSERT_TRUE(source.save(path));

    CGdiPlusBitmap bitmap;
    EXPECT_TRUE(bitmap.Load(path));
    EXPECT_TRUE(bitmap.GetLastStatus());
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(qAlpha(bitmap.Bitmap()->pixel(0, 0)), 128);

    for (const QString& bad : {env.Path(QStringLiteral("missing.png")),
                               env.WriteFile(QStringLiteral("broken.png"), "not a picture")}) {
        CGdiPlusBitmapResource holder;
        EXPECT_FALSE(holder.Load(bad)) << bad.toStdString();
        // This first read reports the failed load and also clears it, so the order of this line
        // and the next matters.
        EXPECT_FALSE(holder.GetLastStatus());
        EXPECT_TRUE(holder.GetLastStatus()) << "reading the status resets it";
        EXPECT_EQ(holder.Width(), 0);
        EXPECT_EQ(holder.Height(), 0);
        QImage target = Canvas(8, 8, Qt::blue);
        {
            QPainter p(&target);
            holder.Draw(p, QRect(0, 0, 8, 8));
        }
        EXPECT_EQ(target, Canvas(8, 8, Qt::blue));
    }
}

TEST(ImageHelpers, BufferDeliversItsRectangleOnlyWhenItGoesOutOfScope)
{
    QImage target = Canvas(40, 30, Qt::white);
    QPainter painter(&target);
    {
        CGdiMemDC mem(painter, QRect(10, 8, 20, 12));
        EXPECT_TRUE(mem.IsMemory());
        mem->fillRect(QRect(10, 8, 20, 12), Qt::green);
        mem->fillRect(QRect(15, 13, 2, 2), Qt::red); // rectangle corner + (5, 5)
        EXPECT_EQ(target.pixel(15, 13), QColor(Qt::white).rgb())
            << "nothing reaches the target before the end";
    }
    painter.end();
    EXPECT_EQ(target.pixel(15, 13), QColor(Qt::red).rgb());
    EXPECT_EQ(target.pixel(10, 8), QColor(Qt::green).rgb());
    // The rectangle covers x 10 to 29 and y 8 to 19: this is its last pixel, and the next two
    // checks look one pixel outside.
    EXPECT_EQ(target.pixel(29, 19), QColor(Qt::green).rgb());
    EXPECT_EQ(target.pixel(9, 8), QColor(Qt::white).rgb());
    EXPECT_EQ(target.pixel(30, 19), QColor(Qt::white).rgb());
}

TEST(ImageHelpers, AnEmptyRectangleCoversTheClipBoxAndCopyFirstStartsFromTheTarget)
{
    QImage target = Canvas(20, 20, Qt::white);
    QPainter painter(&target);
    painter.fillRect(QRect(2, 2, 3, 3), Qt::blue);
    painter.setClipRect(QRect(1, 1, 10, 6));
    {
        CGdiMemDC mem(painter, QRect(), true);
        // An empty rectangle takes the clip's bounds: x 1 to 10, y 1 to 6. The blue square at (2,
        // 2) and the red pixel at (8, 4) lie inside, (15, 15) outside.
        EXPECT_EQ(mem.Rect(), QRect(1, 1, 10, 6));
        mem->fillRect(QRect(8, 4, 1, 1), Qt::red);
    }
    painter.end();
    EXPECT_EQ(target.pixel(3, 3), QColor(Qt::blue).rgb()) << "copy-first kept what the target showed";
    EXPECT_EQ(target.pixel(8, 4), QColor(Qt::red).rgb());
    EXPECT_EQ(target.pixel(15, 15), QColor(Qt::white).rgb());
}
