#pragma once
// Images read from files for the skinned controls. A file that cannot be read or decoded
// is no error here: the holder exists, reports a failed status, measures 0 x 0 and draws
// nothing. Each user decides what a failed load means.

#include <memory>

#include <QByteArray>
#include <QImage>
#include <QString>

class QPainter;
class QRect;
class QSize;

class CGdiPlusBitmap {
public:
    CGdiPlusBitmap();
    virtual ~CGdiPlusBitmap();
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

    // Replaces the bitmap with the picture in the file (kept with its alpha, premultiplied
    // for drawing). True when it loaded; the status is also kept for GetLastStatus.
    bool Load(const QString& path);

    // Whether the last operation succeeded; reading it resets it to success.
    bool GetLastStatus();

    // The picture, or null when none is loaded.
    const QImage* Bitmap() const { return m_pBitmap.get(); }
    int Width() const;
    int Height() const;

    // Draws the whole picture scaled into dest; nothing when none is loaded.
    void Draw(QPainter& painter, const QRect& dest) const;

    // Releases the picture; the holder then measures 0 x 0.
    void Release();

protected:
    std::unique_ptr<QImage> m_pBitmap;
    bool m_bLastOk = true;
};

// The same, for a picture whose encoded bytes the holder keeps (m_buffer). The launcher
// loads every picture from a file, so the buffer stays empty.
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
public:
    CGdiPlusBitmapResource();
    ~CGdiPlusBitmapResource() override;

    // Decodes the picture from encoded bytes, which are kept while the picture lives.
    bool LoadFromBuffer(const QByteArray& encoded);

private:
    QByteArray m_buffer;
};

// The size of the picture in the file, read from its header without decoding it; an
// invalid size when the file is missing or cannot be read as a picture.
QSize ReadPictureSize(const QString& path);
