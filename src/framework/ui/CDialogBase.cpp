/*
 * Turns on pre-translation for each dialog and maps WM_CLOSE to an ordinary close.
 */
#include "framework/ui/CDialogBase.h"

CDialogBase::CDialogBase(QWidget* parent) : QDialog(parent) { EnablePreTranslation(); }

CDialogBase::~CDialogBase() = default;

void CDialogBase::ShowModeless()
{
    setModal(false);
    show();
}

bool CDialogBase::PreTranslateMessage(QEvent*) { return false; }

LRESULT CDialogBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        close();
        return 0;
    }
    return CMessageTarget::WindowProc(message, wParam, lParam);
}

CMessageTarget* ParentTarget(const QWidget& window)
{
    // Cast at run time, since QWidget is no CMessageTarget; null without a parent or when it isn't
    // a target.
    return dynamic_cast<CMessageTarget*>(window.parentWidget());
}
