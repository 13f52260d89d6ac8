/*
 * Checks the cut at its edge: 125 letters and the two characters of 微端 make exactly 127, 126
 * letters leave room for 微 alone, and 200 are cut themselves.
 */
#include <gtest/gtest.h>

#include "login/TrayTip.h"

// The notification icon's tip holds 127 characters: the game's name and "微端", cut.
TEST(TrayTip, GameNameAndMicroClientCutTo127Characters)
{
    EXPECT_EQ(TrayTipText(QStringLiteral("XOLT Demo")), QStringLiteral("XOLT Demo微端"));
    EXPECT_EQ(TrayTipText(QString()), QStringLiteral("微端"));
    EXPECT_EQ(TrayTipText(QString(125, QLatin1Char('a'))),
              QString(125, QLatin1Char('a')) + QStringLiteral("微端"));
    EXPECT_EQ(TrayTipText(QString(126, QLatin1Char('a'))),
              QString(126, QLatin1Char('a')) + QStringLiteral("微"));
    EXPECT_EQ(TrayTipText(QString(200, QLatin1Char('b'))), QString(127, QLatin1Char('b')));
}
