#pragma once
// The one seam through which the launcher shows message boxes. The window library installs
// a presenter that shows a real box; tests install one that answers and records instead.

#include <functional>

#include <QString>

enum MessageBoxButtons : unsigned { MbOk = 0, MbOkCancel = 1, MbYesNo = 4 };
enum MessageBoxResult : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

using MessageBoxPresenter =
    std::function<int(const QString& text, const QString& caption, MessageBoxButtons buttons)>;

// Shows a box and returns the button chosen. Without a presenter (a program with no
// windows) the box is written to standard error and answered with IdOk.
int ShowMessageBox(const QString& text, const QString& caption, MessageBoxButtons buttons = MbOk);

// Installs the presenter and returns the one it replaces.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
