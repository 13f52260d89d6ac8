// Room for a download phase, judged on the real partitions of the test's folder.
#include <sys/statvfs.h>

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include <QFile>

#include "support/TestEnv.h"
#include "update/DiskSpaceCheck.h"

namespace {

std::uint64_t FreeBytes(const QString& path)
{
    struct statvfs vfs {};
    EXPECT_EQ(::statvfs(path.toLocal8Bit().constData(), &vfs), 0);
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

DownloadTask Task(const QString& savePath, std::int64_t size)
{
    return DownloadTask{QStringLiteral("http://op/x"), savePath, size, 3};
}

} // namespace

TEST(DiskSpaceCheck, PhaseLargerThanThePartitionIsShortAndSmallOnesFit)
{
    IsolatedEnv env;
    const std::uint64_t available = FreeBytes(env.Root());
    const auto halfPlus = static_cast<std::int64_t>(available / 2 + 1024 * 1024 * 1024);
    // Folders that do not exist yet count on the partition of the nearest one that does.
    const QString deep = env.Path(QStringLiteral("not/yet/there/a.pak"));

    EXPECT_FALSE(FindSpaceShortage({Task(deep, 4096), Task(env.Path(QStringLiteral("b.pak")), 4096)}));
    EXPECT_FALSE(FindSpaceShortage({}));
    EXPECT_FALSE(FindSpaceShortage({Task(deep, -5)}));
    EXPECT_FALSE(FindSpaceShortage({Task(QStringLiteral("relative/a.pak"), std::int64_t(1) << 62)}))
        << "a partition nothing is known about is taken to have room";

    const auto one = FindSpaceShortage({Task(deep, std::int64_t(1) << 62)});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->needed, std::int64_t(1) << 62);
    EXPECT_NEAR(static_cast<double>(one->available), static_cast<double>(available), 64.0 * 1024 * 1024);

    // Two files that each fit but not together.
    const auto two =
        FindSpaceShortage({Task(deep, halfPlus), Task(env.Path(QStringLiteral("b.pak")), halfPlus)});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->needed, 2 * halfPlus);
}

// Sizes that overflow a plain sum, or negative ones that would hide the others, leave the
// check standing: a negative size counts as nothing, a total stops at the largest value.
TEST(DiskSpaceCheck, HugeAndNegativeSizesCannotHideAShortage)
{
    IsolatedEnv env;
    const QString a = env.Path(QStringLiteral("a.pak")), b = env.Path(QStringLiteral("b/c.pak"));
    const std::int64_t big = std::int64_t(1) << 62;
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* what;
        QList<DownloadTask> tasks;
        std::int64_t needed;
    } cases[] = {
        {"four times 2^62", {Task(a, big), Task(b, big), Task(a, big), Task(b, big)}, max},
        {"largest value and more", {Task(a, max), Task(b, max)}, max},
        {"a negative size first", {Task(a, -big), Task(b, big)}, big},
        {"the smallest value", {Task(a, std::numeric_limits<std::int64_t>::min()), Task(b, big)}, big},
    };
    for (const auto& c : cases) {
        const auto shortage = FindSpaceShortage(c.tasks);
        ASSERT_TRUE(shortage) << c.what;
        EXPECT_EQ(shortage->needed, c.needed) << c.what;
    }
}

// An older copy at the save path stays beside the received file until the rename, even when
// its chunks are reused: the file needs its whole size, whatever stands there already.
TEST(DiskSpaceCheck, AnOldCopyAtTheSavePathLeavesTheWholeSizeNeeded)
{
    IsolatedEnv env;
    const auto size = static_cast<std::int64_t>(FreeBytes(env.Root()) + 1024 * 1024 * 1024);
    for (const int kind : {JOB_CLIENT, JOB_RESOURCE}) {
        const QString old = env.WriteFile(QStringLiteral("old.pak"), "x");
        std::filesystem::resize_file(old.toStdString(), static_cast<std::uintmax_t>(size)); // sparse
        DownloadTask task = Task(old, size);
        task.kind = kind;
        task.chunks = QString(64, QLatin1Char('0'));
        const auto shortage = FindSpaceShortage({task});
        ASSERT_TRUE(shortage) << kind;
        EXPECT_EQ(shortage->needed, size);
    }
}

TEST(DiskSpaceCheck, TextGivesMiBWithTheNeedRoundedUpAndTheRoomDown)
{
    const std::int64_t mib = 1024 * 1024;
    EXPECT_EQ(SpaceShortageText({10 * mib + 1, 4 * mib - 1}),
              QStringLiteral("磁盘空间不足! 需要: 10.1 MiB, 可用: 3.9 MiB"));
    EXPECT_EQ(SpaceShortageText({2048 * mib, 0}),
              QStringLiteral("磁盘空间不足! 需要: 2048.0 MiB, 可用: 0.0 MiB"));
}

// The file is received beside its old copy, which goes only when the new one replaces it:
// an old copy at the save path lowers nothing of what the file needs.
TEST(DiskSpaceCheck, AnOldCopyAtTheSavePathStillNeedsTheWholeSize)
{
    IsolatedEnv env;
    const QString savePath = env.WriteFile(QStringLiteral("r.pak"), QByteArray());
    constexpr std::int64_t kOld = std::int64_t(256) << 20;
    ASSERT_TRUE(QFile::resize(savePath, kOld)); // sparse: a size, next to no room taken
    const std::uint64_t available = FreeBytes(env.Root());
    const auto size = static_cast<std::int64_t>(available) + kOld / 2;
    const auto shortage = FindSpaceShortage({Task(savePath, size)});
    ASSERT_TRUE(shortage);
    EXPECT_EQ(shortage->needed, size);
}
