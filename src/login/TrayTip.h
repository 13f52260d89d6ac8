#pragma once

#include <QString>

// The notification icon's tip: the game's name followed by "微端", cut to the 127
// characters the tip holds.
QString TrayTipText(const QString& gameName);
