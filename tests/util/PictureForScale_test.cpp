// The "@2x" picture chosen for screens of scale above 1, from real files.
#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "util/PictureForScale.h"

TEST(PictureForScale, TakesTheDoubledPictureBesideTheNamedOneOnlyAboveScaleOne)
{
    IsolatedEnv env;
    const QString bg = env.WriteFile("skin.v2/bg.png", "1x");
    const QString bg2 = env.WriteFile("skin.v2/bg@2x.png", "2x");
    const QString lone = env.WriteFile("skin.v2/lone.png", "1x");
    const QString bare = env.WriteFile("skin.v2/icon", "1x");
    const QString bare2 = env.WriteFile("skin.v2/icon@2x", "2x");
    env.WriteFile("skin.v2/dir@2x.png/keep", "a folder, not a picture");
    const QString dir = env.Path("skin.v2/dir.png");

    struct Case {
        QString path;
        double scale;
        QString chosen;
    } cases[] = {
        {bg, 1.0, bg},     {bg, 1.5, bg2},     {bg, 2.0, bg2},   {lone, 2.0, lone},
        {bare, 2.0, bare2}, {dir, 2.0, dir},   {QString(), 2.0, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureForScale(c.path, c.scale), c.chosen) << c.path.toStdString() << " at " << c.scale;
}
