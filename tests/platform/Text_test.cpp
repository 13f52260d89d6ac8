// Text the layer converts for peers and the system: the GBK bytes of a request path, the
// environment, the files read by their native path.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Folders.h"
#include "platform/InputFile.h"
#include "support/PlatformTest.h"
#include "support/TestSystem.h"

TEST(CodePage, GbkBytesOrNothing)
{
    std::string bytes = "untouched";
    ASSERT_TRUE(platform::EncodeGbk(u"/d 1/中文/a~b.pak", bytes));
    // ASCII characters stay one byte each, while the two Chinese ones take two each: D6 D0 and CE
    // C4.
    EXPECT_EQ(bytes, "/d 1/\xD6\xD0\xCE\xC4/a~b.pak");
    // The output still holds the previous path here, so an empty result shows that EncodeGbk
    // replaces the content and does not append to it.
    ASSERT_TRUE(platform::EncodeGbk(u"", bytes));
    EXPECT_EQ(bytes, "");
    // The first text holds a character outside the basic plane, stored as a surrogate pair; the
    // second ends in a high surrogate with no partner.
    for (const std::u16string& text : {std::u16string(u"a😀b"), std::u16string(u"a\xD800")})
        EXPECT_FALSE(platform::EncodeGbk(text, bytes)) << "no GBK form, nothing substituted";
}

class Folders : public PlatformTest {};

TEST_F(Folders, ProgramTemporaryFolderAndEnvironment)
{
    const std::u16string self = platform::GetModuleFilePath();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(self))) << Utf8(self);
    EXPECT_NE(self.find(testsys::ProgramFileName(u"platform_tests")), std::u16string::npos) << Utf8(self);

    // The temporary folder comes with a trailing separator, unlike the private folder in the next
    // test.
    EXPECT_EQ(Utf8(platform::GetTempFolder()), Utf8(Path("tmp") + testsys::Separator()));

    testsys::SetEnv(u"LAUNCHER_TEST_VALUE", u"值 with blanks");
    EXPECT_EQ(platform::GetEnv(u"LAUNCHER_TEST_VALUE"), std::u16string(u"值 with blanks"));
    testsys::SetEnv(u"LAUNCHER_TEST_VALUE", std::u16string(300, u'x')); // longer than a path
    EXPECT_EQ(platform::GetEnv(u"LAUNCHER_TEST_VALUE"), std::u16string(300, u'x'));
    testsys::SetEnv(u"LAUNCHER_TEST_VALUE", u"");
    // A variable set to nothing still yields a value, an empty string; only an unset one yields a
    // result that tests false, as checked below.
    EXPECT_EQ(platform::GetEnv(u"LAUNCHER_TEST_VALUE"), std::u16string()) << "set, and empty";
    testsys::UnsetEnv(u"LAUNCHER_TEST_VALUE");
    EXPECT_FALSE(platform::GetEnv(u"LAUNCHER_TEST_VALUE"));
}

// The private folder exists and is a real folder; making one creates it, accepts an
// existing folder and refuses a file.
TEST_F(Folders, PrivateFolders)
{
    const std::u16string folder = platform::GetPrivateFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), testsys::Separator());
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder))) << Utf8(folder);

    const std::u16string made = Path("private 私");
    EXPECT_TRUE(platform::MakePrivateFolder(made));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(made)));
    EXPECT_TRUE(platform::MakePrivateFolder(made)) << "an existing folder of the user's";
    EXPECT_FALSE(platform::MakePrivateFolder(WriteFile("a file", "x")));
    // Only the last component of the path is created; a missing parent makes the call fail.
    EXPECT_FALSE(platform::MakePrivateFolder(Path("missing/parent")));
}

TEST_F(Folders, InputFilesAreRegularFilesReadToTheirEnd)
{
    // Larger than the 65536-byte buffer, so reading it takes at least four calls: three full ones
    // cover 196608 bytes and leave 3392.
    const std::string content(200000, 'x');
    const std::u16string file = WriteFile("数据/a.bin", content);
    auto in = platform::InputFile::Open(file);
    ASSERT_TRUE(in);
    std::string read;
    char buf[65536];
    // The loop ends on zero and on a negative result alike; a read that failed midway would show
    // as content that is too short.
    for (std::int64_t n; (n = in->Read(buf, sizeof buf)) > 0;)
        read.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(read, content);

    // This folder exists, since WriteFile put a.bin into it, so it is refused for not being a
    // regular file.
    EXPECT_FALSE(platform::InputFile::Open(Path("数据")));
    EXPECT_FALSE(platform::InputFile::Open(Path("missing.bin")));
    EXPECT_FALSE(platform::InputFile::Open(u""));
}
