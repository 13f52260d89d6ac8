/*
 * Turns Enter, Esc and Alt+F4 into a consumed event; a true result tells the caller to stop there,
 * and the exit keys leave as a posted message, handled after the key event has returned.
 */
#include "windows/ExitKeys.h"

#include <QKeyEvent>

#include "framework/ui/CDialogBase.h"

bool PreTranslateExitKey(QEvent* event, const QWidget& window)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    case Qt::Key_Escape:
        PostExitRequestToParent(window);
        return true;
    case Qt::Key_F4:
        // F4 without Alt stays an ordinary key and is passed on.
        if (!(key->modifiers() & Qt::AltModifier))
            return false;
        PostExitRequestToParent(window);
        return true;
    default:
        return false;
    }
}

void PostExitRequestToParent(const QWidget& window, WPARAM withoutAsking)
{
    if (CMessageTarget* parent = ParentTarget(window))
        parent->PostMessage(WM_EXIT_REQUEST, withoutAsking, 0);
}
