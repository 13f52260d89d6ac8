#pragma once
// Opening a document, folder or web address with the desktop's default handler.

#include <QString>

// Lets the desktop choose the handler (the default browser for a web address). A relative
// path naming an existing file is taken from the current folder. False when nothing could
// be opened; callers ignore it. Lives in the window library: the desktop's handlers are
// reached through Qt Gui.
bool ShellOpen(const QString& target);
