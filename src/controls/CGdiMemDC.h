#pragma once
// An off-screen picture for one rectangle of a target: drawing goes to the picture in the
// target's own coordinates, and the whole rectangle is copied to the target in one step
// when the object goes out of scope, so the target never shows a half-drawn state.
// On a printer nothing is buffered: drawing goes straight to the target.

#include <optional>

#include <QImage>
#include <QPainter>
#include <QRect>

class CGdiMemDC {
public:
    // rect in the target's logical coordinates; an empty rect means the target's clip box
    // (the whole device when nothing is clipped). With copyFirst the picture starts from
    // what the target shows there, where the target's pixels can be read (an image or
    // pixmap); otherwise it starts fully transparent.
    CGdiMemDC(QPainter& target, const QRect& rect = QRect(), bool copyFirst = false);
    ~CGdiMemDC(); // copies the picture over the rectangle of the target
    CGdiMemDC(const CGdiMemDC&) = delete;
    CGdiMemDC& operator=(const CGdiMemDC&) = delete;

    // The painter to draw with, in the target's coordinates.
    QPainter& Painter() { return m_bMemDC ? *m_painter : m_target; }
    QPainter* operator->() { return &Painter(); }

    QRect Rect() const { return m_rect; }
    bool IsMemory() const { return m_bMemDC; }

private:
    QPainter& m_target;
    QRect m_rect;
    bool m_bMemDC;
    QImage m_bitmap;
    std::optional<QPainter> m_painter;
};
