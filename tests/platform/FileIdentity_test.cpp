// A file's identity, by path and by an open file: the same for the same file, different
// when its size, its content or the file itself changes, nothing for what is not a file.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/FileIdentity.h"
#include "platform/InputFile.h"
#include "support/PlatformTest.h"

namespace fs = std::filesystem;
using platform::FileIdentity;
using platform::IdentifyFile;

namespace {

class Identity : public PlatformTest {};

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

TEST_F(Identity, SameFileSameIdentityByPathAndByOpenFile)
{
    const std::u16string path = WriteFile("d/a.bin", std::string(1234, 'a'));
    const auto byPath = IdentifyFile(path);
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->size, 1234);
    // Times in ns since 1970 on both systems: the file was written just now.
    EXPECT_LT(std::llabs(byPath->modifiedNs - NowNs()), 600LL * 1000000000) << byPath->modifiedNs;
    EXPECT_GE(byPath->changedNs, byPath->modifiedNs - 1000000000);
    auto file = platform::InputFile::Open(path);
    ASSERT_TRUE(file);
    const auto byFile = file->Identity();
    ASSERT_TRUE(byFile);
    EXPECT_EQ(*byFile, *byPath);
    EXPECT_EQ(IdentifyFile(path), byPath) << "asked again";

    const std::u16string other = WriteFile("d/b.bin", std::string(1234, 'a'));
    const auto otherId = IdentifyFile(other);
    ASSERT_TRUE(otherId);
    EXPECT_EQ(otherId->device, byPath->device);
    EXPECT_NE(otherId->inode, byPath->inode) << "another file, another number";
}

TEST_F(Identity, ChangesWithSizeTimeOrTheFileItself)
{
    const std::u16string path = WriteFile("d/a.bin", "content");
    const FileIdentity before = *IdentifyFile(path);

    fs::last_write_time(fs::path(path), fs::last_write_time(fs::path(path)) - std::chrono::hours(1));
    const FileIdentity setBack = *IdentifyFile(path);
    EXPECT_EQ(setBack.size, before.size);
    EXPECT_EQ(setBack.inode, before.inode);
    EXPECT_LT(setBack.modifiedNs, before.modifiedNs - 3000LL * 1000000000);

    {
        std::ofstream(fs::path(path), std::ios::binary | std::ios::app) << "!";
    }
    EXPECT_EQ(IdentifyFile(path)->size, before.size + 1);

    // Both given the same time by the same means (which may keep whole seconds only).
    const auto time = fs::last_write_time(fs::path(path)) - std::chrono::hours(2);
    fs::last_write_time(fs::path(path), time);
    const FileIdentity grown = *IdentifyFile(path);
    const std::u16string replacement = WriteFile("d/new.bin", "CONTENT!");
    fs::last_write_time(fs::path(replacement), time);
    fs::rename(fs::path(replacement), fs::path(path));
    const FileIdentity replaced = *IdentifyFile(path);
    EXPECT_EQ(replaced.size, grown.size);
    EXPECT_EQ(replaced.modifiedNs, grown.modifiedNs) << "same size and times";
    EXPECT_NE(replaced, grown) << "but another file";
}

TEST_F(Identity, NothingForWhatIsNotAFile)
{
    fs::create_directories(fs::path(Path("folder")));
    EXPECT_FALSE(IdentifyFile(Path("folder")));
    EXPECT_FALSE(IdentifyFile(Path("missing.bin")));
    EXPECT_FALSE(IdentifyFile(u""));
}
