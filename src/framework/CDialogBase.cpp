/*
 * Clears modality before show(), because a window already visible ignores the change.
 */
#include "framework/CDialogBase.h"

CDialogBase::CDialogBase(QWidget* parent) : QDialog(parent) {}

CDialogBase::~CDialogBase() = default;

void CDialogBase::ShowModeless()
{
    setModal(false);
    show();
}
