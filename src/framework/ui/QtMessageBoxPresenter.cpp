/*
 * Hands the framework's message-box hook a function that shows a modal QMessageBox and turns the
 * pressed button back into the framework's own Id value.
 */
#include "framework/ui/QtMessageBoxPresenter.h"

#include <QMessageBox>

#include "framework/MessageBox.h"

void InstallQtMessageBoxPresenter()
{
    SetMessageBoxPresenter([](const QString& text, const QString& caption, MessageBoxButtons buttons) {
        QMessageBox box(QMessageBox::NoIcon, caption, text);
        switch (buttons) {
        case MbOkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MbYesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Cancel: return int(IdCancel);
        case QMessageBox::Yes: return int(IdYes);
        case QMessageBox::No: return int(IdNo);
        // Ok ends here, and so does closing the one-button box with Escape, as Qt treats a lone
        // button as the escape button.
        default: return int(IdOk);
        }
    });
}
