#include "controls/CTranslucentDialog.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "controls/CStandardDialog.h"
#include "framework/ui/WindowPlacement.h"

namespace {

// The pixels that show something: alpha above zero. Where no compositor blends the
// window, the mask keeps the fully transparent ones off the screen and lets clicks
// through them, as a per-pixel-alpha window does.
QRegion VisibleRegion(const QImage& picture)
{
    QImage shape(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            out[x] = qAlpha(in[x]) ? 0xFF000000u : 0xFFFFFFFFu;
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

} // namespace

CTranslucentDialog::CTranslucentDialog(const QString& imagePath, QWidget* parent) : CDialogBase(parent)
{
    // A window of its own on the desktop: the picture is what the player finds in the
    // taskbar and minimises and restores there (its companion is a tool window over it).
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_background.Load(imagePath);
}

CTranslucentDialog::~CTranslucentDialog()
{
    if (m_pStandardDlg)
        m_pStandardDlg->removeEventFilter(this);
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
        // Shown after the picture, so it lies above it also where no window manager
        // stacks a window over its owner.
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
    QImage view(size, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::transparent);
    if (m_background.Bitmap()) {
        QPainter painter(&view);
        m_background.Draw(painter, view.rect());
    } else {
        DrawPlain(view, palette());
    }
    m_view = view;
    if (m_pStandardDlg)
        m_pStandardDlg->SetBackdrop(m_view);
    const QRegion visible = VisibleRegion(m_view);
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
    if (m_pStandardDlg->pos() != pos())
        m_pStandardDlg->move(pos());
    if (m_pStandardDlg->size() != size())
        m_pStandardDlg->resize(size());
}

bool CTranslucentDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The companion moved on its own (by the window manager): the picture follows it.
    if (watched == m_pStandardDlg.get() && event->type() == QEvent::Move && m_pStandardDlg->isVisible() &&
        m_pStandardDlg->pos() != pos())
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
