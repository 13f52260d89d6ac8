// The file a download is written into: created or emptied in place, or written fresh beside
// the path and put in its place only on Commit; anything but a regular file at the path is
// refused at once, a pipe without a reader among them.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/OutputFile.h"
#include "support/PlatformTest.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;
using platform::OutputFile;

namespace {

class Output : public PlatformTest {
protected:
    size_t FilesIn(const std::string& folder) const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(Path(folder))))
            ++n;
        return n;
    }
};

} // namespace

TEST_F(Output, InPlaceCreatesOrEmptiesTheFile)
{
    const std::u16string path = WriteFile("d/a.bin", std::string(1000, 'o'));
    auto file = OutputFile::Create(path, OutputFile::Mode::InPlace);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 0) << "an existing file is emptied";
    ASSERT_TRUE(file->Write("new ", 4));
    ASSERT_TRUE(file->Write("bytes", 5));
    EXPECT_EQ(file->Size(), 9);
    EXPECT_TRUE(file->Commit());
    file.reset();
    EXPECT_EQ(ReadFileBytes(path), "new bytes");

    auto created = OutputFile::Create(Path("d/b.bin"), OutputFile::Mode::InPlace);
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->Write("b", 1));
    created.reset(); // closing without Commit keeps what was written in place
    EXPECT_EQ(ReadFileBytes(Path("d/b.bin")), "b");
}

// A file open for writing in place or resumed has one writer: a second open of it, in
// either mode, is refused and leaves its bytes as the first writer put them; once the first
// has closed it, it can be opened again.
TEST_F(Output, AFileBeingWrittenHasOneWriter)
{
    const std::u16string path = WriteFile("d/one.bin", "");
    for (auto first : {OutputFile::Mode::InPlace, OutputFile::Mode::Resume}) {
        auto writer = OutputFile::Create(path, first);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->Write("first writer", 12));
        for (auto second : {OutputFile::Mode::InPlace, OutputFile::Mode::Resume})
            EXPECT_FALSE(OutputFile::Create(path, second)) << int(first) << " " << int(second);
        ASSERT_TRUE(writer->Write("!", 1));
        EXPECT_EQ(writer->Size(), first == OutputFile::Mode::InPlace ? 13 : 26);
        EXPECT_TRUE(writer->Commit());
        writer.reset();
        EXPECT_EQ(ReadFileBytes(path).substr(0, 13), "first writer!");
    }
    EXPECT_TRUE(OutputFile::Create(path, OutputFile::Mode::InPlace));
}

TEST_F(Output, ReplaceTakesThePathsPlaceOnlyOnCommit)
{
    const std::u16string path = WriteFile("d/list.xml", "old list");
    auto file = OutputFile::Create(path, OutputFile::Mode::Replace);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("new list", 8));
    EXPECT_EQ(ReadFileBytes(path), "old list") << "untouched until Commit";
    EXPECT_TRUE(file->Commit());
    file.reset();
    EXPECT_EQ(ReadFileBytes(path), "new list");
    EXPECT_EQ(FilesIn("d"), 1u);

    auto dropped = OutputFile::Create(path, OutputFile::Mode::Replace);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->Write("half", 4));
    dropped.reset();
    EXPECT_EQ(ReadFileBytes(path), "new list") << "a file not committed never takes the place";
    EXPECT_EQ(FilesIn("d"), 1u) << "and leaves nothing beside it";
}

// A resumed file is written on at its end and moved over its target whole; a folder there
// is refused and left as it is; a link there is replaced itself, what it leads to stays.
TEST_F(Output, ResumeWritesOnAtTheEndAndCommitToMovesItOverTheTarget)
{
    const std::u16string part = WriteFile("d/.a.bin.part", "first ");
    const std::u16string target = WriteFile("d/a.bin", "the old file");
    auto file = OutputFile::Create(part, OutputFile::Mode::Resume);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 6);
    ASSERT_TRUE(file->Write("second", 6));
    EXPECT_EQ(ReadFileBytes(target), "the old file");
    EXPECT_TRUE(file->CommitTo(target));
    file.reset();
    EXPECT_EQ(ReadFileBytes(target), "first second");
    EXPECT_EQ(FilesIn("d"), 1u);

    fs::create_directories(fs::path(Path("d/folder")));
    auto refused = OutputFile::Create(Path("d/.b.part"), OutputFile::Mode::Resume);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refused->Write("b", 1));
    EXPECT_FALSE(refused->CommitTo(Path("d/folder")));
    refused.reset();
    EXPECT_TRUE(fs::is_directory(fs::path(Path("d/folder"))));
    EXPECT_EQ(ReadFileBytes(Path("d/.b.part")), "b");

    std::error_code ec;
    fs::create_symlink(fs::path(target), fs::path(Path("d/link")), ec);
    if (!ec) {
        auto toLink = OutputFile::Create(Path("d/.b.part"), OutputFile::Mode::Resume);
        ASSERT_TRUE(toLink);
        EXPECT_TRUE(toLink->CommitTo(Path("d/link")));
        toLink.reset();
        EXPECT_FALSE(fs::is_symlink(fs::path(Path("d/link"))));
        EXPECT_EQ(ReadFileBytes(Path("d/link")), "b");
        EXPECT_EQ(ReadFileBytes(target), "first second");
    }
}

TEST_F(Output, AnythingButARegularFileIsRefusedAtOnce)
{
    fs::create_directories(fs::path(Path("d/folder")));
    auto pipe = testsys::Pipe::Make(Path("d"), UniqueName(u"pipe"));
    ASSERT_TRUE(pipe);
    for (const auto mode : {OutputFile::Mode::InPlace, OutputFile::Mode::Replace, OutputFile::Mode::Resume}) {
        EXPECT_FALSE(OutputFile::Create(Path("d/folder"), mode));
        EXPECT_FALSE(OutputFile::Create(pipe->Path(), mode)) << Utf8(pipe->Path());
        EXPECT_FALSE(OutputFile::Create(u"", mode));
        EXPECT_FALSE(OutputFile::Create(Path("no such folder/a.bin"), mode));
    }
    EXPECT_TRUE(fs::is_directory(fs::path(Path("d/folder"))));
}

// A link planted at the path is never written through: in place, the open is refused and
// neither the file the link leads to nor, for a link that leads nowhere, a new file where
// it points comes about; a replacing file takes the link's own place.
TEST_F(Output, ALinkAtThePathIsNeverWrittenThrough)
{
    const std::u16string victim = WriteFile("home/victim", "the player's file");
    const std::u16string nowhere = Path("home/made");
    fs::create_directories(fs::path(Path("d")));
    const std::u16string toFile = Path("d/to_file"), toNothing = Path("d/to_nothing");
    std::error_code ec;
    fs::create_symlink(fs::path(victim), fs::path(toFile), ec);
    if (ec || !fs::is_symlink(fs::path(toFile)))
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    fs::create_symlink(fs::path(nowhere), fs::path(toNothing));

    for (const auto& link : {toFile, toNothing}) {
        EXPECT_FALSE(OutputFile::Create(link, OutputFile::Mode::InPlace)) << Utf8(link);
        EXPECT_FALSE(OutputFile::Create(link, OutputFile::Mode::Resume)) << Utf8(link);
    }
    EXPECT_EQ(ReadFileBytes(victim), "the player's file");
    EXPECT_FALSE(fs::exists(fs::path(nowhere)));

    for (const auto& link : {toFile, toNothing}) {
        auto file = OutputFile::Create(link, OutputFile::Mode::Replace);
        ASSERT_TRUE(file) << Utf8(link);
        ASSERT_TRUE(file->Write("new", 3));
        EXPECT_TRUE(file->Commit());
        file.reset();
        EXPECT_FALSE(fs::is_symlink(fs::path(link)));
        EXPECT_EQ(ReadFileBytes(link), "new");
    }
    EXPECT_EQ(ReadFileBytes(victim), "the player's file");
    EXPECT_FALSE(fs::exists(fs::path(nowhere)));
}
