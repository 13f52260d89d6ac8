#pragma once
// The keys the launcher's windows treat alike, before anything else sees them: Enter does
// nothing, Esc and Alt+F4 ask to leave, by one exit request posted to the window's parent.
// The request travels up from parent to parent until the host asks the user.

#include "framework/Messages.h"

class QEvent;
class QWidget;

// True when the event was one of those keys (and is consumed).
bool PreTranslateExitKey(QEvent* event, const QWidget& window);

// Posts the exit request to the window's parent, if it takes messages: wParam 1 ends the
// launcher without asking, 0 asks the player first.
void PostExitRequestToParent(const QWidget& window, WPARAM withoutAsking = 0);
