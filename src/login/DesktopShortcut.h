#pragma once
// The desktop shortcut to the launcher, named after the game, written afresh at every
// first start so a moved launcher or a renamed game is picked up.

#include <QString>

// A shortcut `name` on the desktop starting `target` in the target's folder, then pinned.
// False when the target is missing or the shortcut could not be written; nothing is ever
// reported to the user.
bool CreateDesktopShortcut(const QString& target, const QString& name);
