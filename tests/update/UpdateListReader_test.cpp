/*
 * Feeds update lists as XML text through a file in an isolated folder into ReadUpdateList and
 * compares the resulting UpdateList field by field. Most tests start from one sample document and
 * change it by text replacement, so a case differs from a readable list only in the replaced text.
 * The store supplies the install path and game name that save paths expand to, so it is filled
 * before the read. A broken list makes ReadUpdateList show a box and end the process, so those
 * cases run in child processes, while ParseUpdateList reports the same by returning false.
 */
#include <gtest/gtest.h>

#include "app/AppDatas.h"
#include "support/TestEnv.h"
#include "update/UpdateList.h"

namespace {

// Carries its edge cases on purpose: a second config and a second client res that must be ignored,
// signed sizes, an element other than pack inside resources, a comment and a foreign element
// inside it, and a pack without files. The tests search for pieces of this text literally, so an
// edit here has to be repeated in their search strings.
const char kSample[] = R"(<?xml version="1.0" encoding="utf-8"?>
<root>
  <config url="http://127.0.0.1:8080/game/" ver="1.0.7" addtionalParams="server=3;zone=east"/>
  <config url="http://ignored/" ver="9" addtionalParams=""/>
  <client>
    <res file="client/Setup_G.exe" size="3221225472" md5="0123456789abcdef0123456789abcdef" savePath="%InstallPath%"/>
    <res file="ignored.exe" size="1" md5="x" savePath="x"/>
  </client>
  <resources>
    <pack name="first_packs">
      <res file="res/first.pak" size="+12" md5="ABCDEF0123456789ABCDEF0123456789" savePath="%InstallPath%res/first.pak"/>
    </pack>
    <pack name="full_packs">
      <res file="res/full1.pak" size="-1" md5="11111111111111111111111111111111" savePath="/srv/full1.pak"/>
      <res file="res/full2.pak" size="0" md5="22222222222222222222222222222222" savePath="/srv/full2.pak"/>
    </pack>
    <extra name="maps">
      <!-- one file, the rest passed over -->
      <other file="no"/>
      <res file="maps/a b.map" size="9223372036854775807" md5="33333333333333333333333333333333" savePath="%GameName%\maps\a b.map"/>
    </extra>
    <pack name="empty"/>
  </resources>
</root>
)";

class UpdateListReaderTest : public ::testing::Test {
protected:
    UpdateListReaderTest()
    {
        // The install path names the executable, but %InstallPath% expands to its folder with the
        // slash kept: "/games/G/bin/game.exe" gives "/games/G/bin/". That is why the sample writes
        // "%InstallPath%res/first.pak" without a slash between.
        store.m_strInstallPath = QStringLiteral("/games/G/bin/game.exe");
        store.m_strGameName = QStringLiteral("G");
    }

    // Only for lists expected to be readable, since a broken one would end the test process
    // itself. Every call writes the same list.xml, so a second read in one test replaces the first
    // file.
    UpdateList Read(const QByteArray& xml, bool loadFullPack = false)
    {
        return ReadUpdateList(env.WriteFile(QStringLiteral("list.xml"), xml), loadFullPack, store);
    }

    // Replaces every occurrence of the search text, so it has to be specific enough to hit just
    // the intended place.
    static QByteArray Replaced(const char* find, const char* replace)
    {
        QByteArray xml = kSample;
        xml.replace(find, replace);
        // A search text that matches nothing would leave the sample valid and the test would check
        // the wrong thing. EXPECT is used because ASSERT cannot return from a function that has a
        // result.
        EXPECT_NE(xml, QByteArray(kSample)) << find;
        return xml;
    }

    IsolatedEnv env;
    AppDatas store;
};

// Keeps order and duplicates, so one comparison checks both which packs were chosen and their
// sequence.
QStringList PackNames(const UpdateList& list)
{
    QStringList names;
    for (const auto& p : list.packs)
        names << p.name;
    return names;
}

} // namespace

TEST_F(UpdateListReaderTest, ReadsCompleteSample)
{
    const UpdateList list = Read(kSample, false);
    EXPECT_EQ(list.url, QStringLiteral("http://127.0.0.1:8080/game/"));
    EXPECT_EQ(list.ver, QStringLiteral("1.0.7"));
    EXPECT_EQ(list.addtionalParams, QStringLiteral("server=3;zone=east"));

    EXPECT_EQ(list.client.file, QStringLiteral("client/Setup_G.exe"));
    // 3221225472 is 3 GiB, above the signed 32-bit limit of 2147483647, so a narrower size field
    // would fail here.
    EXPECT_EQ(list.client.size, 3221225472LL) << "client packages over 2 GiB";
    EXPECT_EQ(list.client.md5, QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(list.client.savePath, QStringLiteral("/games/G/bin/"));

    // full_packs is left out because loadFullPack is false. The element called extra counts like a
    // pack, and a pack without files keeps its place. ASSERT protects the indexing below.
    ASSERT_EQ(PackNames(list), QStringList({"first_packs", "maps", "empty"}));
    const UpdateFile& first = list.packs[0].files.at(0);
    // The list says "+12"; a leading plus sign is accepted.
    EXPECT_EQ(first.size, 12);
    EXPECT_EQ(first.md5, QStringLiteral("ABCDEF0123456789ABCDEF0123456789")) << "kept as written";
    EXPECT_EQ(first.savePath, QStringLiteral("/games/G/bin/res/first.pak"));

    ASSERT_EQ(list.packs[1].files.size(), 1);
    const UpdateFile& map = list.packs[1].files[0];
    EXPECT_EQ(map.file, QStringLiteral("maps/a b.map"));
    // The largest size that can be read; one more, 9223372036854775808, is among the broken cases
    // below.
    EXPECT_EQ(map.size, INT64_MAX);
    // Backslashes become slashes, and a path that starts with %GameName% stays relative.
    EXPECT_EQ(map.savePath, QStringLiteral("G/maps/a b.map"));
    EXPECT_TRUE(list.packs[2].files.isEmpty());
}

TEST_F(UpdateListReaderTest, LoadFullPackChoosesBetweenFirstAndFullPacks)
{
    // The elements are called p, so the choice rests on the name attribute alone. Two full_packs
    // show that repeats are kept, and Full_packs shows that the comparison is case-sensitive: it
    // counts as an ordinary pack in both modes.
    const QByteArray xml = R"(<root><config url="u" ver="v" addtionalParams=""/>
        <client><res file="c" size="1" md5="m" savePath="s/"/></client>
        <resources><p name="first_packs"/><p name="full_packs"/><p name="other"/><p name="full_packs"/>
        <p name="Full_packs"/></resources></root>)";
    EXPECT_EQ(PackNames(Read(xml, true)), QStringList({"full_packs", "other", "full_packs", "Full_packs"}));
    EXPECT_EQ(PackNames(Read(xml, false)), QStringList({"first_packs", "other", "Full_packs"}));
}

TEST_F(UpdateListReaderTest, FullPacksReadWithTheirSizes)
{
    const UpdateList list = Read(kSample, true);
    ASSERT_EQ(PackNames(list), QStringList({"full_packs", "maps", "empty"}));
    // The reader hands a negative size on as written; it is the update plan that counts it as
    // nothing.
    EXPECT_EQ(list.packs[0].files[0].size, -1);
    EXPECT_EQ(list.packs[0].files[1].size, 0);
}

TEST_F(UpdateListReaderTest, MissingOrEmptyPathGivesEmptyList)
{
    ScriptedMessageBoxes boxes;
    // An empty path, a file never written and the environment's root all count as having no list,
    // which is different from a broken one: the result is empty, no box appears and the process
    // goes on.
    for (const QString& path : {QString(), env.Path(QStringLiteral("none.xml")), env.Root()}) {
        const UpdateList list = ReadUpdateList(path, false, store);
        EXPECT_TRUE(list.url.isEmpty() && list.client.file.isEmpty() && list.client.size == 0 && list.packs.isEmpty());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(UpdateListReaderTest, NoResourcesAndOtherEncodingDeclarationAreFine)
{
    QByteArray xml = Replaced(R"(encoding="utf-8")", R"(encoding="GBK")");
    // Cuts the sample before resources and closes the root again. A comment is accepted here,
    // directly under root, while one directly inside resources breaks the list.
    xml = xml.left(xml.indexOf("<resources>")) + "<!-- 资源 --></root>";
    const UpdateList list = Read(xml);
    EXPECT_TRUE(list.packs.isEmpty());
    EXPECT_EQ(list.ver, QStringLiteral("1.0.7"));

    const UpdateList named = Read(Replaced(R"(ver="1.0.7")", R"(ver="版本 1")"));
    EXPECT_EQ(named.ver, QStringLiteral("版本 1")) << "decoded as UTF-8 whatever the declaration says";
}

// sha256 is optional on any res; serial and expires are not the reader's (only the check of
// a signed list reads them), so even malformed ones leave an unsigned list as it was.
TEST_F(UpdateListReaderTest, Sha256OptionalAndVersionAttributesIgnored)
{
    const char* digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QByteArray xml = Replaced(R"(md5="0123456789abcdef0123456789abcdef")",
                              R"(md5="0123456789abcdef0123456789abcdef" sha256="e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" chunks="e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")");
    xml.replace(R"(addtionalParams="server=3;zone=east")", R"(addtionalParams="server=3;zone=east" serial="x" expires="1999")");
    // With loadFullPack true, packs[0] is full_packs, whose files carry neither sha256 nor chunks
    // and must come back with both empty.
    const UpdateList list = Read(xml, true);
    EXPECT_EQ(list.client.sha256, QString::fromLatin1(digest));
    EXPECT_EQ(list.client.chunks, QString::fromLatin1(digest));
    EXPECT_EQ(list.client.md5, "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(list.packs.size(), 3);
    EXPECT_TRUE(list.packs[0].files[0].sha256.isEmpty());
    EXPECT_TRUE(list.packs[0].files[0].chunks.isEmpty());

    // ParseUpdateList takes the bytes instead of a path and must agree with the read through a
    // file.
    UpdateList parsed;
    EXPECT_TRUE(ParseUpdateList(xml, true, store, parsed));
    EXPECT_EQ(parsed.client.sha256, list.client.sha256);
    EXPECT_FALSE(ParseUpdateList(Replaced("</root>", ""), true, store, parsed)) << "no exit, just false";
}

TEST_F(UpdateListReaderTest, BrokenListsEndWithReadErrorBox)
{
    // Each row makes one replacement in the sample; what only labels a failure.
    const struct {
        const char* what;
        const char* find;
        const char* replace;
    } cases[] = {
        {"comment directly inside resources", "<resources>", "<resources><!-- c -->"},
        {"attribute on resources", "<resources>", R"(<resources kind="x">)"},
        {"pack without name", R"(<extra name="maps">)", "<extra>"},
        {"size with a blank", R"(size="+12")", R"(size=" 12")"},
        {"size with a unit", R"(size="+12")", R"(size="12KB")"},
        {"size with a decimal point", R"(size="+12")", R"(size="1.5")"},
        {"size beyond 64 bits", R"(size="+12")", R"(size="9223372036854775808")"},
        {"empty size", R"(size="+12")", R"(size="")"},
        {"res without md5", R"(md5="33333333333333333333333333333333" )", ""},
        {"client without savePath", R"(savePath="%InstallPath%"/>)", "/>"},
        {"no client", "<client>", "<clientX>"},
        {"config without addtionalParams", R"(addtionalParams="server=3;zone=east")", ""},
        {"not well-formed", "</root>", ""},
        {"not UTF-8", "1.0.7", "\xb0\xe6"},
        {"sha256 in upper case", R"(md5="33333333333333333333333333333333")",
         R"(md5="33333333333333333333333333333333" sha256="E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855")"},
        {"sha256 one digit short", R"(md5="0123456789abcdef0123456789abcdef")",
         R"(md5="0123456789abcdef0123456789abcdef" sha256="e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85")"},
        {"empty sha256", R"(md5="0123456789abcdef0123456789abcdef")", R"(md5="0123456789abcdef0123456789abcdef" sha256="")"},
        {"chunks in upper case", R"(md5="33333333333333333333333333333333")",
         R"(md5="33333333333333333333333333333333" chunks="E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855")"},
        {"chunks not a digest", R"(md5="0123456789abcdef0123456789abcdef")",
         R"(md5="0123456789abcdef0123456789abcdef" chunks="list.xml.chunks")"},
        // A file or save path with a ".." step would reach outside its folder.
        {"save path climbing out", R"(savePath="%InstallPath%res/first.pak")",
         R"(savePath="%InstallPath%../../../.bashrc")"},
        {"save path climbing out by backslashes", R"(savePath="%InstallPath%res/first.pak")",
         R"(savePath="%InstallPath%res\..\..\first.pak")"},
        {"absolute save path ending in ..", R"(savePath="%GameName%\maps\a b.map")", R"(savePath="/srv/maps/..")"},
        {"client folder climbing out", R"(savePath="%InstallPath%"/>)", R"(savePath="%InstallPath%../"/>)"},
        {"client package name climbing out", R"(file="client/Setup_G.exe")", R"(file="client/..\Setup_G.exe")"},
        {"resource file climbing out", R"(file="res/first.pak")", R"(file="res/../../first.pak")"},
        {"a variable that expands to ..", R"(savePath="%GameName%\maps\a b.map")",
         R"(savePath="%LAUNCHER_TEST_UP%\maps\a b.map")"},
    };
    // Unknown %NAME% variables are taken from the environment, so the check for ".." has to look
    // at the expanded path. Set before the loop so that the child processes see it.
    qputenv("LAUNCHER_TEST_UP", "..");
    for (const auto& c : cases) {
        const QString path = env.WriteFile(QStringLiteral("list.xml"), Replaced(c.find, c.replace));
        // ReadUpdateList ends the process with code 0 after the box, so it runs in a child. The
        // printing boxes write title and text to the error output, which is what EXPECT_EXIT
        // matches; a plain return from the call would fail the case.
        EXPECT_EXIT(
            {
                InstallPrintingMessageBoxes();
                ReadUpdateList(path, false, store);
            },
            // The child runs in its own isolated folder; the file name and text must match.
            ::testing::ExitedWithCode(0), "BOX\\[Error!\\]/.*/list\\.xml文件读取错误!\n")
            << c.what;
    }
}

TEST_F(UpdateListReaderTest, DotsThatStayInsideTheFolderAreFine)
{
    // Only a whole step of ".." is refused. Names that merely contain or begin with dots, such as
    // "..first.pak", "a..b" and ".first.pak", must pass.
    QByteArray xml = Replaced(R"(file="res/first.pak")", R"(file="res/..first.pak")");
    xml.replace(R"(savePath="%InstallPath%res/first.pak")", R"(savePath="%InstallPath%res/a..b/.first.pak")");
    const UpdateList list = Read(xml);
    ASSERT_EQ(list.packs.size(), 3);
    EXPECT_EQ(list.packs[0].files[0].file, QStringLiteral("res/..first.pak"));
    EXPECT_EQ(list.packs[0].files[0].savePath, QStringLiteral("/games/G/bin/res/a..b/.first.pak"));
}

// Save paths are expanded again from the list as written, for an install record that
// changed after the list was read.
TEST_F(UpdateListReaderTest, SavePathsExpandAgainForANewInstall)
{
    UpdateList list = Read(kSample);
    store.m_strInstallPath = QStringLiteral("/new/place/game.exe");
    // Works only if the list still holds the save paths as written: expanding the already expanded
    // "/games/G/bin/" again would leave the old folder in place.
    EXPECT_TRUE(ExpandSavePaths(list, store));
    EXPECT_EQ(list.client.savePath, QStringLiteral("/new/place/"));
    EXPECT_EQ(list.packs[0].files[0].savePath, QStringLiteral("/new/place/res/first.pak"));

    // Here the ".." comes from the install path and not from the list, and the expansion must
    // still refuse it.
    store.m_strInstallPath = QStringLiteral("/new/../game.exe");
    EXPECT_FALSE(ExpandSavePaths(list, store));
}

// A list longer than 64 MiB is refused unread, well-formed or not.
TEST_F(UpdateListReaderTest, ListBeyond64MiBEndsWithReadErrorBox)
{
    QByteArray xml = kSample;
    // Pads to exactly one byte over the limit. Blanks after the root element keep the XML
    // well-formed, so length is the only reason left for refusing it.
    xml.append(QByteArray(kMaxUpdateListBytes + 1 - xml.size(), ' ')); // blanks after the root element
    const QString path = env.WriteFile(QStringLiteral("list.xml"), xml);
    // Releases the large buffer before the child process is started.
    xml = QByteArray();
    EXPECT_EXIT(
        {
            InstallPrintingMessageBoxes();
            ReadUpdateList(path, false, store);
        },
        ::testing::ExitedWithCode(0), "BOX\\[Error!\\]/.*/list\\.xml文件读取错误!\n");
}
