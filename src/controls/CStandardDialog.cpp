/*
 * Shapes a dialog by rendering it over its key colour and masking away every pixel that still has
 * that colour. Child widgets are watched through an event filter; events that may alter their look
 * queue one mask update, while showing the dialog computes the mask at once. Rectangles of
 * children kept opaque bypass the colour test and are filled from the backdrop when painting.
 * Create must come after BecomeLayer, because the palette is chosen during initialisation.
 */
#include "controls/CStandardDialog.h"

#include <QBitmap>
#include <QChildEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

QColor KeyColor(COLORREF key) { return QColor(GetRValue(key), GetGValue(key), GetBValue(key)); }

// Events after which a child may show other pixels than before.
bool ChangesPicture(QEvent::Type type)
{
    // Paint events must stay out of this list: the mask update renders the children, which sends
    // them paint events, so it would keep scheduling itself.
    switch (type) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::EnabledChange:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

CStandardDialog::CStandardDialog(COLORREF colorKey, QWidget* parent)
    : CDialogBase(parent), m_colorKey(colorKey)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
}

CStandardDialog::~CStandardDialog() = default;

bool CStandardDialog::Create()
{
    if (m_bCreated)
        return true;
    // Set before the call, so OnInitDialog runs once at most; its result goes to the first caller,
    // and later calls return true.
    m_bCreated = true;
    return OnInitDialog();
}

void CStandardDialog::BecomeLayer()
{
    m_bLayer = true;
    setWindowFlags(Qt::Widget);
}

bool CStandardDialog::OnInitDialog()
{
    // A layer has no background of its own: what its children render over it (a button's
    // clear pixels) keeps the picture of the window below.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_bLayer ? QColor(Qt::transparent) : KeyColor(m_colorKey));
    setPalette(palette);
    return true;
}

void CStandardDialog::KeepOpaque(QWidget* child)
{
    m_opaqueChildren.append(child);
    ScheduleMaskUpdate();
}

void CStandardDialog::SetBackdrop(const QImage& backdrop)
{
    m_backdrop = backdrop;
    // Repainting is enough, as the mask already includes the opaque children's rectangles whatever
    // they show.
    update();
}

QRegion CStandardDialog::OpaqueRegion() const
{
    QRegion opaque;
    for (const QPointer<QWidget>& child : m_opaqueChildren) {
        // A destroyed child leaves a null pointer here and is skipped. Visibility is asked
        // relative to the dialog, so it does not depend on the dialog itself being on screen.
        if (child && child->isVisibleTo(this))
            opaque += QRect(child->mapTo(this, QPoint(0, 0)), child->size());
    }
    return opaque;
}

void CStandardDialog::UpdateColorKeyMask()
{
    // Cleared first, so a direct call also turns an update still waiting in the timer into a
    // no-op.
    m_bMaskPending = false;
    if (size().isEmpty())
        return;
    const QRegion opaque = OpaqueRegion();
    const QColor key = KeyColor(m_colorKey);
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(key);
    // The current mask is ignored, or pixels it hides now could never come back. A layer leaves
    // out its background, so untouched pixels keep the key fill.
    const RenderFlags flags = m_bLayer ? RenderFlags(DrawChildren | IgnoreMask)
                                       : RenderFlags(DrawWindowBackground | DrawChildren | IgnoreMask);
    render(&picture, QPoint(), QRegion(rect()) - opaque, flags);
    // The comparison is exact: with a key of (255, 0, 255), a pixel of (255, 0, 254) stays
    // visible.
    QRegion shown = QRegion(QBitmap::fromImage(picture.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
    shown += opaque;
    // An empty region would remove the mask and show everything: keep one outside pixel.
    setMask(shown.isEmpty() ? QRegion(-1, -1, 1, 1) : shown);
}

void CStandardDialog::ScheduleMaskUpdate()
{
    // A request while hidden can be dropped, since showEvent recomputes the mask anyway.
    if (m_bMaskPending || !isVisible())
        return;
    m_bMaskPending = true;
    // The filter sees an event before the child handles it, so rendering waits for the event loop,
    // when the child has its new look. Several events in a row share one update.
    QTimer::singleShot(0, this, [this] {
        if (m_bMaskPending)
            UpdateColorKeyMask();
    });
}

void CStandardDialog::OnOK()
{
    CloseParentFirst();
    // Calls the base class explicitly: the dialog's own accept() leads back to OnOK and would
    // recurse without end. OnCancel does the same with reject().
    QDialog::accept();
}

void CStandardDialog::OnCancel()
{
    CloseParentFirst();
    QDialog::reject();
}

void CStandardDialog::CloseParentFirst()
{
    if (CMessageTarget* parent = ParentTarget(*this))
        parent->SendMessage(WM_CLOSE);
    else if (parentWidget())
        parentWidget()->close();
}

bool CStandardDialog::PreTranslateMessage(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the numeric keypad carries KeypadModifier and still counts; Shift+Enter, for
    // instance, is left to the controls.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        return true;
    case Qt::Key_Escape:
        OnCancel();
        return true;
    default:
        return false;
    }
}

void CStandardDialog::paintEvent(QPaintEvent*)
{
    // A layer paints nothing: the picture of the window below it is already there.
    if (m_bLayer)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), KeyColor(m_colorKey));
    if (m_backdrop.isNull())
        return;
    const qreal ratio = m_backdrop.devicePixelRatio();
    // The source rectangle is in the backdrop's own pixels: at ratio 2, a child at (10, 20) of 30
    // x 40 reads from (20, 40), 60 x 80.
    for (const QRect& r : OpaqueRegion())
        painter.drawImage(r, m_backdrop, QRectF(r.topLeft() * ratio, r.size() * ratio));
}

void CStandardDialog::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CStandardDialog::showEvent(QShowEvent* event)
{
    CDialogBase::showEvent(event);
    UpdateColorKeyMask(); // before the window reaches the screen, so no key colour flashes
}

bool CStandardDialog::event(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // The child may still be under construction at this point, so only its widget flag is
        // asked, not its class.
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    return CDialogBase::event(event);
}

bool CStandardDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->parent() == this && ChangesPicture(event->type()))
        ScheduleMaskUpdate();
    return CDialogBase::eventFilter(watched, event);
}
