#pragma once
// Base of every launcher window: a top-level Qt dialog that is also a message target, so
// windows receive numbered messages and identifier timers at one dispatch point, and may
// look at key and mouse-button presses before they are handled (PreTranslateMessage).

#include <QDialog>

#include "framework/MessageTarget.h"
#include "framework/ui/PreTranslate.h"

class CDialogBase : public QDialog, public CMessageTarget, public CPreTranslator {
    Q_OBJECT
public:
    explicit CDialogBase(QWidget* parent = nullptr);
    ~CDialogBase() override;

    // Shows the window without a modal loop (the framework's modeless Create).
    void ShowModeless();

    // Nothing is taken by default.
    bool PreTranslateMessage(QEvent* event) override;

protected:
    // The default handling: WM_CLOSE closes the window as the system's close would
    // (closeEvent runs, and a dialog is rejected); other messages do nothing.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The message target of the window's parent (its owner, for a top-level window), or none.
CMessageTarget* ParentTarget(const QWidget& window);
