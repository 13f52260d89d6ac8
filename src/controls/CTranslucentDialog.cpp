#include "controls/CTranslucentDialog.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "controls/CStandardDialog.h"
#include "framework/ui/WindowPlacement.h"
#include "platform/Desktop.h"

namespace {

// The pixels that are part of the window: those with at least minAlpha. Clicks go
// through the others, as through the transparent pixels of a per-pixel-alpha window.
QRegion VisibleRegion(const QImage& picture, int minAlpha)
{
    QImage shape(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            out[x] = qAlpha(in[x]) >= minAlpha ? 0xFF000000u : 0xFFFFFFFFu;
    }
    return QRegion(QBitmap::fromImage(shape.createMaskFromColor(0xFFFFFFFFu, Qt::MaskInColor)));
}

// Stands in for a picture that cannot be shown: an opaque plain face with a border.
void DrawPlain(QImage& view, const QPalette& palette)
{
    QPainter painter(&view);
    painter.fillRect(view.rect(), palette.color(QPalette::Window));
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawRect(view.rect().adjusted(0, 0, -1, -1));
}

// Where the desktop blends the picture's alpha, every pixel with any alpha shows as soft as
// it is; where it does not, a partly transparent pixel would show as the colour on black:
// the shape then takes the pixels at least half opaque, so a soft shadow is cut off
// instead of drawn as a dark rim.
int ShapeAlphaThreshold()
{
    void* x11 = nullptr;
#if QT_CONFIG(xcb)
    if (auto* app = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        x11 = app->connection();
#endif
    return platform::DesktopBlendsAlpha(x11, 0) ? 1 : 128;
}

// The picture as a desktop without blending shows it: pixels of at least minAlpha in their
// own colour, fully opaque; the others fully transparent.
QImage OpaqueWithin(const QImage& premultiplied, int minAlpha)
{
    QImage out = premultiplied.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qAlpha(line[x]) >= minAlpha ? (line[x] | 0xFF000000u) : 0u;
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

CTranslucentDialog::CTranslucentDialog(const QString& imagePath, QWidget* parent) : CDialogBase(parent)
{
    // A window of its own on the desktop: the picture is what the player finds in the
    // taskbar and minimises and restores there (its companion is a layer inside it, or a
    // tool window over it).
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_background.Load(imagePath);
}

CTranslucentDialog::~CTranslucentDialog()
{
    if (m_pStandardDlg)
        m_pStandardDlg->removeEventFilter(this);
}

bool CTranslucentDialog::CompanionIsLayer()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

bool CTranslucentDialog::Create()
{
    if (m_bCreated)
        return true;
    m_bCreated = true;
    OnCreate();
    const bool ok = OnInitDialog();
    // Owned by its parent for messages, but not kept in front of it as a dialog would be:
    // on the desktop it stands alone.
    winId();
    if (QWindow* window = windowHandle())
        window->setTransientParent(nullptr);
    show();
    if (m_pStandardDlg) {
        // Shown after the picture, so a companion window lies above it also where no window
        // manager stacks a window over its owner.
        m_pStandardDlg->show();
        m_pStandardDlg->raise();
    }
    return ok;
}

QSize CTranslucentDialog::ShownSize() const
{
    const QSize picture(m_background.Width(), m_background.Height());
    return picture.isEmpty() ? FallbackSize() : picture;
}

void CTranslucentDialog::OnCreate()
{
    const QSize size = ShownSize();
    const QPoint at = CentredOnWorkArea(size);
    m_pStandardDlg.reset(CreateStandardDialog());
    if (m_pStandardDlg) {
        if (CompanionIsLayer())
            m_pStandardDlg->BecomeLayer();
        m_pStandardDlg->Create();
        m_pStandardDlg->installEventFilter(this);
    }
    setGeometry(QRect(at, size));
    AlignCompanion();
}

bool CTranslucentDialog::OnInitDialog()
{
    OnInitChildren();
    UpdateView();
    return true;
}

void CTranslucentDialog::UpdateView()
{
    const QSize size = ShownSize();
    if (size.isEmpty()) {
        m_view = QImage(); // nothing loaded and nothing to stand in: the window shows nothing
        setMask(QRegion(-1, -1, 1, 1));
        update();
        return;
    }
    // Composed at the picture's own pixel density, so an "@2x" picture stays sharp.
    const qreal ratio = m_background.Bitmap() ? m_background.Bitmap()->devicePixelRatio() : 1.0;
    QImage view(size * ratio, QImage::Format_ARGB32_Premultiplied);
    view.setDevicePixelRatio(ratio);
    view.fill(Qt::transparent);
    if (m_background.Bitmap()) {
        QPainter painter(&view);
        m_background.Draw(painter, QRect(QPoint(0, 0), size));
    } else {
        DrawPlain(view, palette());
    }
    const int minAlpha = ShapeAlphaThreshold();
    if (minAlpha > 1)
        view = OpaqueWithin(view, minAlpha);
    m_view = view;
    if (m_pStandardDlg)
        m_pStandardDlg->SetBackdrop(m_view);
    const QRegion visible =
        VisibleRegion(ratio == 1.0 ? m_view : m_view.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation), minAlpha);
    setMask(visible.isEmpty() ? QRegion(-1, -1, 1, 1) : visible);
    update();
}

void CTranslucentDialog::OnRenderRequest() { UpdateView(); }

bool CTranslucentDialog::PreTranslateMessage(QEvent* event)
{
    return event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

void CTranslucentDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    if (!m_view.isNull())
        painter.drawImage(0, 0, m_view);
}

void CTranslucentDialog::showEvent(QShowEvent* event)
{
    CDialogBase::showEvent(event);
    AlignCompanion();
}

void CTranslucentDialog::moveEvent(QMoveEvent* event)
{
    CDialogBase::moveEvent(event);
    AlignCompanion();
}

void CTranslucentDialog::resizeEvent(QResizeEvent* event)
{
    CDialogBase::resizeEvent(event);
    AlignCompanion();
}

void CTranslucentDialog::AlignCompanion()
{
    if (!m_pStandardDlg)
        return;
    if (m_pStandardDlg->IsLayer()) {
        m_pStandardDlg->setGeometry(rect());
        return;
    }
    if (m_pStandardDlg->pos() != pos())
        m_pStandardDlg->move(pos());
    if (m_pStandardDlg->size() != size())
        m_pStandardDlg->resize(size());
}

bool CTranslucentDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The companion moved on its own (by the window manager): the picture follows it.
    if (watched == m_pStandardDlg.get() && event->type() == QEvent::Move && !m_pStandardDlg->IsLayer() &&
        m_pStandardDlg->isVisible() && m_pStandardDlg->pos() != pos())
        move(m_pStandardDlg->pos());
    return CDialogBase::eventFilter(watched, event);
}

void CTranslucentDialog::mousePressEvent(QMouseEvent* event)
{
    m_drag.Press(*this, *event);
    CDialogBase::mousePressEvent(event);
}

void CTranslucentDialog::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.Move(*this, *event);
    CDialogBase::mouseMoveEvent(event);
}

void CTranslucentDialog::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.Release(*event);
    CDialogBase::mouseReleaseEvent(event);
}
