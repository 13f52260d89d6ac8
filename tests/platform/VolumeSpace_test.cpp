// The free space of the volume that holds a path.
#include <gtest/gtest.h>

#include "platform/VolumeSpace.h"
#include "support/PlatformTest.h"

namespace {
class Volumes : public PlatformTest {};
} // namespace

TEST_F(Volumes, AFileAndItsFolderLieOnOneVolume)
{
    platform::VolumeSpace folder, file;
    ASSERT_TRUE(platform::QueryVolumeSpace(Root().u16string(), folder));
    ASSERT_TRUE(platform::QueryVolumeSpace(WriteFile("d/a.bin", "x"), file));
    // Checked first because two empty volume names would also compare equal on the next line.
    EXPECT_FALSE(folder.volume.empty());
    EXPECT_EQ(Utf8(file.volume), Utf8(folder.volume));
    EXPECT_GT(folder.freeBytes, 0u);

    platform::VolumeSpace none;
    // The path itself must exist: a missing name fails even though its parent folder lies on a
    // volume that was just queried successfully.
    EXPECT_FALSE(platform::QueryVolumeSpace(Path("missing"), none));
    EXPECT_FALSE(platform::QueryVolumeSpace(u"", none));
}
