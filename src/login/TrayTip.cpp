#include "login/TrayTip.h"

QString TrayTipText(const QString& gameName)
{
    constexpr qsizetype kTipChars = 127;
    return (gameName + QStringLiteral("微端")).left(kTipChars);
}
