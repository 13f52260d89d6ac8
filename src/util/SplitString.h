#pragma once

#include <QString>
#include <QStringList>

// Splits at every character that occurs in separators. Adjacent separators give empty
// tokens, nothing is trimmed, and the empty text gives one empty token.
QStringList SplitString(const QString& text, const QString& separators);
