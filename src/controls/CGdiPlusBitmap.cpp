#include "controls/CGdiPlusBitmap.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>

#include "util/PictureForScale.h"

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

bool CGdiPlusBitmap::Load(const QString& path)
{
    if (path.isEmpty()) { // names no file: nothing to read (and nothing for the reader to warn about)
        m_pBitmap.reset();
        m_bLastOk = false;
        return false;
    }
    // On a screen of scale above 1, the skin's "@2x" picture where it has one, at half
    // its pixel size in points.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QString chosen = PictureForScale(path, screen ? screen->devicePixelRatio() : 1.0);
    QImageReader reader(chosen);
    reader.setAutoTransform(false); // the picture as stored, as the skin's author drew it
    m_pBitmap = Decoded(reader.read());
    if (m_pBitmap && chosen != path)
        m_pBitmap->setDevicePixelRatio(2.0);
    m_bLastOk = m_pBitmap != nullptr;
    return m_bLastOk;
}

bool CGdiPlusBitmap::GetLastStatus()
{
    const bool ok = m_bLastOk;
    m_bLastOk = true;
    return ok;
}

int CGdiPlusBitmap::Width() const { return m_pBitmap ? qRound(m_pBitmap->deviceIndependentSize().width()) : 0; }

int CGdiPlusBitmap::Height() const
{
    return m_pBitmap ? qRound(m_pBitmap->deviceIndependentSize().height()) : 0;
}

void CGdiPlusBitmap::Draw(QPainter& painter, const QRect& dest) const
{
    if (m_pBitmap && !dest.isEmpty())
        painter.drawImage(dest, *m_pBitmap);
}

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
    if (!m_bLastOk)
        m_buffer.clear();
    return m_bLastOk;
}

QSize ReadPictureSize(const QString& path)
{
    if (path.isEmpty())
        return QSize();
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.size();
}
