/*
 * Decodes pictures from a file or from encoded bytes into one premultiplied image that the holder
 * owns and draws scaled. Both loading routes pass through the same conversion, where a failed
 * decode becomes a null pointer, and the success flag, the measurements and drawing all follow
 * from that pointer.
 */
#include "controls/CGdiPlusBitmap.h"

#include <QImageReader>
#include <QPainter>

namespace {

std::unique_ptr<QImage> Decoded(QImage image)
{
    if (image.isNull())
        return nullptr;
    return std::make_unique<QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

} // namespace

CGdiPlusBitmap::CGdiPlusBitmap() = default;

CGdiPlusBitmap::~CGdiPlusBitmap() { Release(); }

// A failed load also drops the picture held before, so the old one is never drawn in its place.
bool CGdiPlusBitmap::Load(const QString& path)
{
    if (path.isEmpty()) { // names no file: nothing to read (and nothing for the reader to warn about)
        m_pBitmap.reset();
        m_bLastOk = false;
        return false;
    }
    QImageReader reader(path);
    reader.setAutoTransform(false); // the picture as stored, as the skin's author drew it
    m_pBitmap = Decoded(reader.read());
    m_bLastOk = m_pBitmap != nullptr;
    return m_bLastOk;
}

bool CGdiPlusBitmap::GetLastStatus()
{
    const bool ok = m_bLastOk;
    m_bLastOk = true;
    return ok;
}

int CGdiPlusBitmap::Width() const { return m_pBitmap ? m_pBitmap->width() : 0; }

int CGdiPlusBitmap::Height() const { return m_pBitmap ? m_pBitmap->height() : 0; }

void CGdiPlusBitmap::Draw(QPainter& painter, const QRect& dest) const
{
    if (m_pBitmap && !dest.isEmpty())
        painter.drawImage(dest, *m_pBitmap);
}

// The status flag stays as the last load left it.
void CGdiPlusBitmap::Release() { m_pBitmap.reset(); }

CGdiPlusBitmapResource::CGdiPlusBitmapResource() = default;

CGdiPlusBitmapResource::~CGdiPlusBitmapResource()
{
    Release();
    m_buffer.clear();
}

bool CGdiPlusBitmapResource::LoadFromBuffer(const QByteArray& encoded)
{
    m_buffer = encoded;
    m_pBitmap = Decoded(QImage::fromData(m_buffer));
    m_bLastOk = m_pBitmap != nullptr;
    // Bytes that do not decode are not kept.
    if (!m_bLastOk)
        m_buffer.clear();
    return m_bLastOk;
}

QSize ReadPictureSize(const QString& path)
{
    // A default QSize is -1 x -1, so callers can test isValid().
    if (path.isEmpty())
        return QSize();
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.size();
}
