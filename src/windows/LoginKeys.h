#pragma once
// The keys every login window treats alike, before anything else sees them: Enter does
// nothing, Esc and Alt+F4 ask to leave, by one exit request posted to the window's parent.
// The request travels up from parent to parent until the host asks the user.

class QEvent;
class QWidget;

// True when the event was one of those keys (and is consumed).
bool PreTranslateLoginKey(QEvent* event, const QWidget& window);

// Posts the exit request (wParam 0) to the window's parent, if it takes messages.
void PostExitRequestToParent(const QWidget& window);
