/*
 * Puts the game's name into the translated pattern, then cuts the whole text, so a long name loses
 * the suffix first.
 */
#include "login/TrayTip.h"

#include <QCoreApplication>

QString TrayTipText(const QString& gameName)
{
    constexpr qsizetype kTipChars = 127;
    return QCoreApplication::translate("TrayTip", "%1微端").arg(gameName).left(kTipChars);
}
