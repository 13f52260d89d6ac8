#pragma once
// Where the launcher's frameless windows stand: placed in the middle of the work area
// when they are made, and moved by the player dragging any point of them.

#include <QPoint>
#include <QSize>

class QMouseEvent;
class QWidget;

// The top-left corner that centres a window of this size on the primary screen's work
// area (the screen less its panels); the origin when there is no screen.
QPoint CentredOnWorkArea(const QSize& size);

// Dragging a window by a press of the left button anywhere in it. The window manager
// moves the window where it can; otherwise the window follows the pointer until the
// button is released. The window forwards its mouse events here.
class WindowDrag {
public:
    // True when the press began a drag.
    bool Press(QWidget& window, const QMouseEvent& event);
    void Move(QWidget& window, const QMouseEvent& event) const;
    void Release(const QMouseEvent& event);

private:
    bool m_bDragging = false;
    QPoint m_offset; // pointer position minus window position, while following the pointer
};
