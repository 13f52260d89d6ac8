// The limits a skin must keep to be shown: picture sides and the page inside the frame.
#include <climits>
#include <map>

#include <gtest/gtest.h>

#include "login/SkinLimits.h"

namespace {

// A skin whose pictures have the sizes given; a path not in the map cannot be read.
struct Pictures {
    std::map<QString, QSize> sizes;
    // Stands in for the picture reader that SkinProblems calls. A default QSize is invalid, which
    // is how an unreadable picture is reported.
    QSize operator()(const QString& path) const
    {
        const auto found = sizes.find(path);
        return found == sizes.end() ? QSize() : found->second;
    }
};

// Names the frame picture and four others and leaves the remaining files empty. The row that
// expects 4 problems depends on this number.
SkinConfig Skin(SkinRect page)
{
    SkinConfig skin;
    skin.icon = "/L/app.ico";
    skin.mainBackground = "/L/bg.png";
    skin.buttons[1].file = "/L/close.png";
    skin.updateBackground = "/L/update.png";
    skin.resourcesBar.fgFile = "/L/fg.png";
    skin.html = page;
    return skin;
}

} // namespace

TEST(SkinLimits, PicturesUpTo8192ASideAndThePageInsideTheFrame)
{
    // Ends at 30 + 340 = 370 and 50 + 180 = 230, inside a frame of 400 x 300.
    const SkinRect fits{30, 50, 340, 180};
    // An edge may touch the limit but not pass it: x = 61 ends at 61 + 340 = 401 and y = 121 at
    // 121 + 180 = 301, each one too far. INT_MAX + 10 does not fit in an int, so the end has to be
    // worked out without wrapping to a negative number that would seem to fit. Without a readable
    // frame picture, 8192 a side serves as the page's limit.
    struct Case {
        const char* what;
        QSize frame;     // invalid: the frame picture cannot be read
        QSize other;     // the size of every other picture
        SkinRect page;
        int problems;
    } cases[] = {
        {"ordinary skin", {400, 300}, {24, 24}, fits, 0},
        {"pictures at the limit", {8192, 8192}, {8192, 1}, fits, 0},
        {"frame one pixel too wide", {8193, 300}, {24, 24}, fits, 1},
        {"every other picture too tall", {400, 300}, {10, 8193}, fits, 4},
        {"page filling the frame", {400, 300}, {24, 24}, {0, 0, 400, 300}, 0},
        {"empty page at the corner", {400, 300}, {24, 24}, {0, 0, 0, 0}, 0},
        {"page one pixel past the right", {400, 300}, {24, 24}, {61, 50, 340, 180}, 1},
        {"page one pixel past the bottom", {400, 300}, {24, 24}, {30, 121, 340, 180}, 1},
        {"page left of the frame", {400, 300}, {24, 24}, {-1, 50, 340, 180}, 1},
        {"page of negative height", {400, 300}, {24, 24}, {30, 50, 340, -5}, 1},
        {"page far larger than the frame", {400, 300}, {24, 24}, {0, 0, 40000, 40000}, 1},
        {"page whose end overflows", {400, 300}, {24, 24}, {INT_MAX, 0, 10, 10}, 1},
        {"unreadable pictures count for nothing", {}, {}, fits, 0},
        {"without a frame picture a page up to the limit", {}, {24, 24}, {0, 0, 8192, 8192}, 0},
        {"without a frame picture a page beyond it", {}, {24, 24}, {0, 0, 40000, 40000}, 1},
    };
    for (const Case& c : cases) {
        const SkinConfig skin = Skin(c.page);
        Pictures pictures;
        // Invalid sizes stay out of the map, so looking them up gives the answer for an unreadable
        // picture.
        if (c.frame.isValid())
            pictures.sizes[skin.mainBackground] = c.frame;
        if (c.other.isValid())
            for (const QString& path : {skin.icon, skin.buttons[1].file, skin.updateBackground, skin.resourcesBar.fgFile})
                pictures.sizes[path] = c.other;
        const QStringList problems = SkinProblems(skin, pictures);
        EXPECT_EQ(problems.size(), c.problems) << c.what << ": " << problems.join(" | ").toStdString();
    }
}

TEST(SkinLimits, EachProblemNamesItsPictureOrThePageOnce)
{
    SkinConfig skin = Skin({0, 0, 500, 300});
    // The shared file must be reported once, not once for each button.
    skin.buttons[0].file = skin.buttons[1].file; // one file for two buttons
    const Pictures pictures{{{skin.mainBackground, QSize(400, 300)}, {skin.buttons[1].file, QSize(9000, 20)}}};
    // Texts and order are both fixed, pictures before the page. The skin's other three pictures
    // have no size here and add nothing.
    EXPECT_EQ(SkinProblems(skin, pictures),
              (QStringList{"/L/close.png: picture of 9000 x 20 pixels, more than 8192 a side",
                           "HtmlContent: page at 0,0 of 500 x 300 pixels lies outside the login frame of 400 x 300"}));
    EXPECT_TRUE(SkinProblems(SkinConfig(), pictures).isEmpty()) << "a skin no file has filled can be shown";
}
