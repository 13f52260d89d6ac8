/*
 * Centres windows by arithmetic on the work area, and drags them either by handing the move to the
 * window system or by following the pointer through Press, Move and Release.
 */
#include "framework/ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QPoint CentredOnWorkArea(const QSize& size)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QPoint(0, 0);
    const QRect work = screen->availableGeometry();
    // A work area at (0, 40) of 1920 by 1040 and a window of 800 by 600 give (560, 260).
    return work.topLeft() + QPoint((work.width() - size.width()) / 2, (work.height() - size.height()) / 2);
}

bool WindowDrag::Press(QWidget& window, const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return false;
    QWindow* handle = window.windowHandle();
    // When the system takes the move, m_bDragging is not set, so Move does not compete with it.
    if (handle && handle->startSystemMove())
        return true;
    m_bDragging = true;
    m_offset = event.globalPosition().toPoint() - window.pos();
    return true;
}

void WindowDrag::Move(QWidget& window, const QMouseEvent& event) const
{
    if (m_bDragging && (event.buttons() & Qt::LeftButton))
        window.move(event.globalPosition().toPoint() - m_offset);
}

void WindowDrag::Release(const QMouseEvent& event)
{
    if (event.button() == Qt::LeftButton)
        m_bDragging = false;
}
