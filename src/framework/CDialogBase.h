#pragma once
// Base of every launcher window: a top-level Qt dialog that is also a message target, so
// windows receive numbered messages and identifier timers at one dispatch point.

#include <QDialog>

#include "framework/MessageTarget.h"

class CDialogBase : public QDialog, public CMessageTarget {
    Q_OBJECT
public:
    explicit CDialogBase(QWidget* parent = nullptr);
    ~CDialogBase() override;

    // Shows the window without a modal loop (the framework's modeless Create).
    void ShowModeless();
};
