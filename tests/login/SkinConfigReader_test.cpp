/*
 * Checks how the skin's XML file becomes a SkinConfig with full paths, numbers, colours and texts.
 * The fixture writes XML into an isolated folder and calls ReadSkinConfig with a store that
 * supplies the game's name. One complete sample serves as the good case, and other tests alter a
 * piece of it to see what is passed over and what makes the whole file unusable. A missing file is
 * no error, while a broken one returns an error and an empty record.
 */
#include <gtest/gtest.h>

#include "app/AppDatas.h"
#include "login/SkinConfigReader.h"
#include "support/TestEnv.h"
#include "util/Folders.h"

namespace {

// The base ends in a slash, and a file name that starts with one is still placed below it:
// /abs/buy.png becomes /opt/L/abs/buy.png.
const QString kBase = QStringLiteral("/opt/L/");

// A complete skin with every element, in the shape operators ship it.
const char kSample[] = R"(<?xml version="1.0" encoding="utf-8"?>
<root>
  <App icon="res/app.ico" notifyIcon="res/notify.ico"/>
  <MainDlg colorRef="255,0,255">
    <!-- the six buttons -->
    <Background file="res/skin/main.png"/>
    <Button name="Min" file="res/skin/min.png" url="http://ignored/" x="700" y="5" width="20" height="21"/>
    <Button name="Close" file="res/skin/close.png" x="725" y="5" width="20" height="21"/>
    <Button name="Home" file="res/skin/home.png" url="http://game.example/home" x="10" y="400" width="90" height="30"/>
    <Button name="Purchase" file="/abs/buy.png" url="http://game.example/pay?a=1&amp;b=2" x="110" y="400" width="90" height="30"/>
    <Button name="Forum" file="%GameName%/forum.png" url="http://game.example/bbs" x="-1" y="+400" width="90" height="30"/>
    <Button name="Service" file="res\skin\svc.png" url=" http://game.example/svc " x="310" y="400" width="90" height="30"/>
    <Button name="min" file="res/skin/other.png" x="bad"/>
    <HtmlContent url="http://game.example/first" x="1" y="2" width="3" height="4"/>
    <HtmlContent url="http://game.example/login" x="20" y="40" width="600" height="300"/>
  </MainDlg>
  <UpdateDlg>
    <Background file="res/skin/update.png"/>
    <ProgressBar name="Client" bgFile="res/bar_bg.png" fgFile="res/bar_fg.png" x="30" y="200" width="500" height="12"/>
    <ProgressBar name="Resources" bgFile="res/bar_bg2.png" fgFile="res/bar_fg2.png" x="30" y="220" width="500" height="12"/>
    <ProgressBar name="Other" x="junk"/>
    <Tips x="1" y="1" color="0,0,0" text="old" fontSize="1"/>
    <Tips x="30" y="240" color="256,1,2" text="正在更新 %GameName%/data" fontSize="12"/>
  </UpdateDlg>
</root>
)";

class SkinConfigReaderTest : public ::testing::Test {
protected:
    // The name that replaces %GameName% in the sample, so %GameName%/forum.png is expected as
    // G/forum.png.
    SkinConfigReaderTest() { store.SetGameName(QStringLiteral("G")); }

    // For XML that must be accepted: an error fails the test, but the value is still returned for
    // the checks that follow.
    SkinConfig Read(const QByteArray& xml)
    {
        const ReadOutcome<SkinConfig> read =
            ReadSkinConfig(kBase, env.WriteFile(QStringLiteral("data/config.xml"), xml), store);
        // The text after << is evaluated only when the check fails, so the error is dereferenced
        // only when there is one.
        EXPECT_FALSE(read.error) << read.error->reason.toStdString();
        return read.value;
    }

    IsolatedEnv env;
    AppDatas store;
};

void ExpectButton(const SkinButton& b, const char* file, const char* url, SkinRect r)
{
    EXPECT_EQ(b.file, QString::fromUtf8(file));
    EXPECT_EQ(b.url, QString::fromUtf8(url));
    // std::tie compares the four numbers in one step without needing an operator== on the types,
    // and the file name in the message tells which button differs.
    EXPECT_EQ(std::tie(b.x, b.y, b.width, b.height), std::tie(r.x, r.y, r.width, r.height)) << file;
}

} // namespace

TEST_F(SkinConfigReaderTest, ReadsCompleteSample)
{
    const SkinConfig skin = Read(kSample);
    EXPECT_EQ(skin.icon, QStringLiteral("/opt/L/res/app.ico"));
    EXPECT_EQ(skin.notifyIcon, QStringLiteral("/opt/L/res/notify.ico"));
    EXPECT_EQ(skin.colorRef, MakeColorRef(255, 0, 255));
    EXPECT_EQ(skin.mainBackground, QStringLiteral("/opt/L/res/skin/main.png"));

    // The sample gives Min a url, but the expected one is empty: Min and Close have no address to
    // open, so the attribute is passed over.
    ExpectButton(skin.buttons[0], "/opt/L/res/skin/min.png", "", {700, 5, 20, 21});
    ExpectButton(skin.buttons[1], "/opt/L/res/skin/close.png", "", {725, 5, 20, 21});
    ExpectButton(skin.buttons[2], "/opt/L/res/skin/home.png", "http://game.example/home", {10, 400, 90, 30});
    // The XML entity &amp; arrives as a plain &.
    ExpectButton(skin.buttons[3], "/opt/L/abs/buy.png", "http://game.example/pay?a=1&b=2", {110, 400, 90, 30});
    // Numbers may carry a sign: x="-1" and y="+400" are read as -1 and 400.
    ExpectButton(skin.buttons[4], "/opt/L/G/forum.png", "http://game.example/bbs", {-1, 400, 90, 30});
    // Backslashes in a file name become slashes, while the blanks around the url are kept as
    // written.
    ExpectButton(skin.buttons[5], "/opt/L/res/skin/svc.png", " http://game.example/svc ", {310, 400, 90, 30});

    // The sample has two HtmlContent elements and the later one wins; the same goes for its two
    // Tips.
    EXPECT_EQ(skin.htmlUrl, QStringLiteral("http://game.example/login"));
    EXPECT_EQ(std::tie(skin.html.x, skin.html.y, skin.html.width, skin.html.height), std::make_tuple(20, 40, 600, 300));

    EXPECT_EQ(skin.updateBackground, QStringLiteral("/opt/L/res/skin/update.png"));
    EXPECT_EQ(skin.clientBar.bgFile, QStringLiteral("/opt/L/res/bar_bg.png"));
    EXPECT_EQ(skin.clientBar.fgFile, QStringLiteral("/opt/L/res/bar_fg.png"));
    EXPECT_EQ(std::make_tuple(skin.clientBar.x, skin.clientBar.y, skin.clientBar.width, skin.clientBar.height),
              std::make_tuple(30, 200, 500, 12));
    EXPECT_EQ(skin.resourcesBar.fgFile, QStringLiteral("/opt/L/res/bar_fg2.png"));
    EXPECT_EQ(skin.resourcesBar.y, 220);

    EXPECT_EQ(std::make_tuple(skin.tips.x, skin.tips.y, skin.tips.fontSize), std::make_tuple(30, 240, 12));
    // 256 is 100 in hexadecimal, so its low 8 bits are 0 and the red part vanishes.
    EXPECT_EQ(skin.tips.color, MakeColorRef(0, 1, 2)) << "only the low 8 bits of each number count";
    EXPECT_EQ(skin.tips.text, QStringLiteral("正在更新 G/data"));
}

TEST_F(SkinConfigReaderTest, SmallLetterMinIsPassedOver)
{
    QByteArray xml = kSample;
    // Names are compared by case, so the renamed button fills no slot. Slot 0 keeps its defaults,
    // and Read would report it if the missing Min were an error.
    xml.replace(R"(<Button name="Min" file="res/skin/min.png" url="http://ignored/")",
                R"(<Button name="min" file="res/skin/min.png")");
    const SkinConfig skin = Read(xml);
    ExpectButton(skin.buttons[0], "", "", {0, 0, 0, 0});
}

TEST_F(SkinConfigReaderTest, MissingFileGivesDefaultsSilently)
{
    ScriptedMessageBoxes boxes;
    // An empty path, a file that does not exist and a folder are all treated as having no skin
    // file.
    for (const QString& path : {QString(), env.Path(QStringLiteral("none.xml")), env.Root()}) {
        const ReadOutcome<SkinConfig> read = ReadSkinConfig(kBase, path, store);
        EXPECT_FALSE(read.error);
        const SkinConfig& skin = read.value;
        EXPECT_TRUE(skin.icon.isEmpty() && skin.htmlUrl.isEmpty() && skin.colorRef == 0 && skin.buttons[2].x == 0);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A file that cannot be used gives the error naming it, whose box the start-up shows.
TEST_F(SkinConfigReaderTest, BrokenFilesGiveTheReadError)
{
    // Each row spoils one thing in the good sample. Numbers must be bare digits with an optional
    // sign, so " 10" and "10px" fail, and 2147483648 is one more than a signed 32-bit number
    // holds. The bytes d5 fd cannot occur together in valid UTF-8.
    struct Case {
        const char* what;
        const char* find;
        const char* replace;
    } cases[] = {
        {"Home without url", R"(url="http://game.example/home" )", ""},
        {"x with a blank", R"(x="10" y="400")", R"(x=" 10" y="400")"},
        {"x with a unit", R"(x="10" y="400")", R"(x="10px" y="400")"},
        {"x beyond 32 bits", R"(x="10" y="400")", R"(x="2147483648" y="400")"},
        {"no UpdateDlg", "<UpdateDlg>", "<UpdateDlgX>"},
        {"bad colour", R"(colorRef="255,0,255")", R"(colorRef="255,0")"},
        {"tips colour with blank", R"(color="256,1,2")", R"(color="256, 1,2")"},
        {"no App icon", R"(icon="res/app.ico")", ""},
        {"no update Background", R"(<Background file="res/skin/update.png"/>)", ""},
        {"HtmlContent without height", R"(width="600" height="300")", R"(width="600")"},
        {"Client bar without fgFile", R"(fgFile="res/bar_fg.png")", ""},
        {"Button without name", R"(<Button name="Forum")", "<Button"},
        {"not well-formed", "</root>", "<root>"},
        {"not UTF-8", "正在", "\xd5\xfd"},
    };
    ScriptedMessageBoxes boxes;
    for (const auto& c : cases) {
        QByteArray xml = kSample;
        xml.replace(c.find, c.replace);
        // If the sample changes and the search text no longer occurs, the row would test an intact
        // file; this stops it with the row's name.
        ASSERT_NE(xml, QByteArray(kSample)) << c.what;
        const QString path = env.WriteFile(QStringLiteral("data/config.xml"), xml);
        const ReadOutcome<SkinConfig> read = ReadSkinConfig(kBase, path, store);
        // Must be an ASSERT, because the checks below dereference the error.
        ASSERT_TRUE(read.error) << c.what;
        EXPECT_EQ(read.error->file, path) << c.what;
        EXPECT_EQ(read.error->BoxText(), path + QStringLiteral("文件读取错误!")) << c.what;
        EXPECT_FALSE(read.error->reason.isEmpty()) << c.what;
        // Values read before the fault was met must not leak out, so a caller never gets half a
        // skin.
        EXPECT_TRUE(read.value.icon.isEmpty() && read.value.htmlUrl.isEmpty()) << c.what << ": the empty record";
    }
    EXPECT_TRUE(boxes.Boxes().empty()) << "the reader shows nothing";
}
