#include "controls/CGdipButton.h"

#include <algorithm>

#include <QPainter>

#include "framework/ui/CDialogBase.h"

namespace {

// Applies f to the red, green and blue of every pixel (straight alpha), alpha unchanged.
template <typename F> QImage MapColours(const QImage& picture, F f)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = f(line[x]);
    }
    return out;
}

int Clamp(double v) { return std::clamp(static_cast<int>(v + 0.5), 0, 255); }

// Each colour times 1.05 plus 0.05.
QRgb Brighten(QRgb p)
{
    auto up = [](int c) { return Clamp(c * 1.05 + 0.05 * 255); };
    return qRgba(up(qRed(p)), up(qGreen(p)), up(qBlue(p)), qAlpha(p));
}

// Each colour set to 0.3 red + 0.59 green + 0.11 blue.
QRgb Grey(QRgb p)
{
    const int g = Clamp(0.3 * qRed(p) + 0.59 * qGreen(p) + 0.11 * qBlue(p));
    return qRgba(g, g, g, qAlpha(p));
}

QImage Over(const QImage& background, const QImage& picture, QPoint at)
{
    QImage out = background.copy();
    if (!picture.isNull()) {
        QPainter painter(&out);
        painter.drawImage(at, picture);
    }
    return out;
}

} // namespace

CGdipButton::CGdipButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &CGdipButton::SendCommand);
}

CGdipButton::~CGdipButton() = default;

bool CGdipButton::LoadStdImage(const QString& path)
{
    m_pStdImage = std::make_unique<CGdiPlusBitmapResource>();
    m_pStdImage->Load(path);
    return m_pStdImage->GetLastStatus();
}

QSize CGdipButton::sizeHint() const
{
    if (m_pStdImage && m_pStdImage->Bitmap())
        return m_pStdImage->Bitmap()->deviceIndependentSize().toSize();
    return QSize(0, 0);
}

void CGdipButton::SendCommand()
{
    if (CMessageTarget* parent = ParentTarget(*this))
        parent->SendMessage(WM_COMMAND, static_cast<WPARAM>(m_nCtrlID), 0);
}

void CGdipButton::PrepareRenderings()
{
    // At the screen's pixel density, so a sharp ("@2x") picture stays sharp.
    const qreal ratio = devicePixelRatioF();
    const QSize size = this->size();
    m_dcBk = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
    m_dcBk.setDevicePixelRatio(ratio);
    m_dcBk.fill(Qt::transparent);
    if (QWidget* parent = parentWidget()) {
        // The parent as it paints itself here, without its other controls.
        parent->render(&m_dcBk, QPoint(), QRegion(geometry()),
                       QWidget::DrawWindowBackground | QWidget::IgnoreMask);
    }

    QImage picture;
    if (const QImage* bitmap = m_pStdImage->Bitmap()) {
        picture = bitmap->scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
    }
    m_dcStd = Over(m_dcBk, picture, QPoint(0, 0));
    m_dcStdP = Over(m_dcBk, picture, QPoint(1, 1));
    m_dcStdH = picture.isNull() ? m_dcStd : Over(m_dcBk, MapColours(picture, Brighten), QPoint(0, 0));
    m_dcGS = picture.isNull() ? m_dcStd : Over(m_dcBk, MapColours(picture, Grey), QPoint(0, 0));
    m_bHaveBitmaps = true;
}

const QImage& CGdipButton::CurrentRendering() const
{
    if (!isEnabled())
        return m_dcGS;
    if (isDown())
        return m_dcStdP;
    if (m_bHovering)
        return m_dcStdH;
    return m_dcStd;
}

void CGdipButton::paintEvent(QPaintEvent*)
{
    if (!m_pStdImage)
        return; // no picture asked for: nothing of its own
    if (!m_bHaveBitmaps)
        PrepareRenderings();
    // Over what lies below: where the dialog's background is no colour of its own (a layer
    // of a translucent window), the window's picture shows through the clear pixels.
    QPainter painter(this);
    painter.drawImage(0, 0, CurrentRendering());
}

void CGdipButton::enterEvent(QEnterEvent* event)
{
    m_bHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CGdipButton::leaveEvent(QEvent* event)
{
    m_bHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
