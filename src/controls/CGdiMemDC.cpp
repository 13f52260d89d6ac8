/*
 * Draws into a temporary premultiplied image and puts the result on the target at the end. The
 * constructor settles the rectangle, allocates the image, seeds it on request and opens a painter
 * shifted to the rectangle; the destructor ends that painter and copies the image back, so the
 * target's painter must still be active then.
 */
#include "controls/CGdiMemDC.h"

#include <QPaintDevice>
#include <QPixmap>

namespace {

// Maps the device's rectangle back to logical coordinates and cuts a clip to it: with a
// translation of (10, 20), a 200 x 100 device gives (-10, -20) and 200 x 100.
QRect ClipBox(const QPainter& painter)
{
    const QRect device(QPoint(0, 0), QSize(painter.device()->width(), painter.device()->height()));
    const QRect logical = painter.transform().inverted().mapRect(device);
    if (!painter.hasClipping())
        return logical;
    return painter.clipBoundingRect().toAlignedRect() & logical;
}

// The target's pixels under rect, where the device can be read back.
QImage TargetPixels(QPainter& target, const QRect& rect)
{
    const QRect onDevice = target.transform().mapRect(rect);
    QPaintDevice* device = target.device();
    if (device->devType() == QInternal::Image)
        return static_cast<QImage*>(device)->copy(onDevice);
    if (device->devType() == QInternal::Pixmap)
        return static_cast<QPixmap*>(device)->copy(onDevice).toImage();
    return QImage();
}

} // namespace

CGdiMemDC::CGdiMemDC(QPainter& target, const QRect& rect, bool copyFirst)
    : m_target(target), m_rect(rect), m_bMemDC(target.device()->devType() != QInternal::Printer)
{
    if (!m_bMemDC)
        return;
    if (m_rect.isEmpty())
        m_rect = ClipBox(target);
    // At least 1 x 1, because a painter cannot open on a null image; for an empty rectangle the
    // destructor still copies nothing.
    m_bitmap = QImage(m_rect.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_bitmap.fill(Qt::transparent);
    if (copyFirst) {
        const QImage below = TargetPixels(target, m_rect);
        if (!below.isNull()) {
            QPainter copy(&m_bitmap);
            copy.setCompositionMode(QPainter::CompositionMode_Source);
            copy.drawImage(0, 0, below);
        }
    }
    m_painter.emplace(&m_bitmap);
    m_painter->translate(-m_rect.topLeft()); // the rectangle's corner is the picture's origin
}

CGdiMemDC::~CGdiMemDC()
{
    if (!m_bMemDC)
        return;
    m_painter.reset();
    if (m_rect.isEmpty())
        return;
    m_target.save();
    m_target.setCompositionMode(QPainter::CompositionMode_Source); // a copy, not a blend
    m_target.drawImage(m_rect.topLeft(), m_bitmap, QRect(QPoint(0, 0), m_rect.size()));
    m_target.restore();
}
