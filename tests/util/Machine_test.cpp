#include <gtest/gtest.h>

#include <algorithm>

#include <sys/utsname.h>

#include <QDir>
#include <QFileInfo>

#include "platform/MountTable.h"
#include "support/TestEnv.h"
#include "util/Drives.h"
#include "util/Folders.h"
#include "util/OsVersion.h"

namespace {
platform::DriveFacts Drive(const char16_t* root, bool fixed, std::uint64_t freeBytes, bool known = true)
{
    return {root, fixed, known, freeBytes};
}
} // namespace

TEST(MaxUsablePartition, ChoosesTheFixedNonSystemDriveWithMostFreeSpace)
{
    const QString sys = "C:\\";
    struct Case {
        const char* what;
        std::vector<platform::DriveFacts> drives;
        const char* expected;
    } cases[] = {
        {"system excluded, tie to the earlier", {Drive(u"C:\\", true, 900), Drive(u"D:\\", true, 500), Drive(u"E:\\", true, 500)}, "D:\\"},
        {"more free space wins", {Drive(u"C:\\", true, 900), Drive(u"D:\\", true, 500), Drive(u"E:\\", true, 501)}, "E:\\"},
        {"only the system drive", {Drive(u"C:\\", true, 900)}, "C:\\"},
        {"removable and unknown never chosen", {Drive(u"C:\\", true, 1), Drive(u"F:\\", false, 999), Drive(u"G:\\", true, 999, false)}, "C:\\"},
        {"a full drive is never chosen", {Drive(u"C:\\", true, 1), Drive(u"D:\\", true, 0)}, "C:\\"},
        {"no drives", {}, "C:\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseMaxUsablePartition(c.drives, sys), QString::fromUtf8(c.expected)) << c.what;
    EXPECT_EQ(ChooseMaxUsablePartition({}, QString()), QString());
}

// Free space is asked only of the mounts judged fixed drives from the table: pseudo, network,
// FUSE and read-only mounts may hang or mean nothing, and are not even asked. Every mount
// point here is a real folder, so a question would have been answered.
TEST(MaxUsablePartition, FreeSpaceIsAskedOfFixedDrivesOnly)
{
    IsolatedEnv env;
    struct Case {
        const char* source;
        const char* point; // below the test's folder; "/" is the system root itself
        const char* type;
        const char* options;
        bool fixed;
    } cases[] = {
        {"/dev/sda1", "data", "ext4", "rw,relatime", true},
        {"/dev/sdb1", "My Games", "xfs", "rw", true},
        {"/dev/sdc1", "fuseblk", "fuseblk", "rw,user_id=0", true},
        {"/dev/sdd1", "readonly", "ext4", "ro,relatime", false},
        {"/dev/sde1", "/", "ext4", "rw", false},
        {"proc", "proc", "proc", "rw,nosuid", false},
        {"sysfs", "sys", "sysfs", "rw", false},
        {"cgroup2", "cgroup", "cgroup2", "rw", false},
        {"tmpfs", "tmpfs", "tmpfs", "rw", false},
        {"server:/export", "nfs", "nfs4", "rw,hard", false},
        {"//server/share", "smb", "cifs", "rw", false},
        {"me@host:/", "sshfs", "fuse.sshfs", "rw", false},
    };
    QByteArray table;
    for (const auto& c : cases) {
        QString point = QString::fromUtf8(c.point);
        if (point != "/") {
            point = env.Path("mnt/" + point);
            QDir().mkpath(point);
        }
        table += QByteArray(c.source) + ' ' + point.toUtf8().replace(" ", "\\040") + ' ' + c.type + ' ' +
                 c.options + " 0 0\n";
    }
    const std::vector<platform::DriveFacts> drives = platform::DrivesFromMountTable(table.toStdString());
    ASSERT_EQ(drives.size(), std::size(cases));
    for (const auto& c : cases) {
        const QString point = QString::fromUtf8(c.point);
        const QString root = point == "/" ? point : env.Path("mnt/" + point + "/");
        const auto d = std::find_if(drives.begin(), drives.end(), [&](const platform::DriveFacts& f) {
            return f.root == root.toStdU16String();
        });
        ASSERT_NE(d, drives.end()) << c.point;
        EXPECT_EQ(d->fixed, c.fixed) << c.point;
        EXPECT_EQ(d->freeKnown, c.fixed) << c.point << ": free space asked of a mount that is no fixed drive";
    }
}

TEST(MaxUsablePartition, ThisMachineGivesAWritableRootOrTheHomeFolder)
{
    IsolatedEnv env;
    QString root = "unchanged";
    GetMaxUsablePartition(root);
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(root.endsWith('/'));
    EXPECT_NE(root, "/");
    EXPECT_TRUE(QFileInfo(root).isDir());
}

TEST(NtVersion, BuildNumberLosesTheFlagBits)
{
    EXPECT_EQ(MaskBuildNumber(0xF0001DB1u), 7601u);
    EXPECT_EQ(MaskBuildNumber(7601u), 7601u);

    std::uint32_t major = 0, minor = 0, build = 0;
    ASSERT_TRUE(GetNtVersion(major, minor, build));
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(QString::number(major) + "." + QString::number(minor),
              QString::fromLatin1(u.release).section('.', 0, 1));
    EXPECT_LE(build, 0xFFFFu);
}

TEST(Folders, ModuleTempDesktopAndExistence)
{
    IsolatedEnv env;
    EXPECT_EQ(GetModuleFilePath(), QFileInfo("/proc/self/exe").canonicalFilePath());
    EXPECT_EQ(GetModuleFolder(), QFileInfo(GetModuleFilePath()).absolutePath());
    EXPECT_FALSE(GetModuleFolder().endsWith('/'));

    QString temp;
    ASSERT_TRUE(GetTempFolder(temp));
    EXPECT_EQ(temp, env.Path("tmp") + "/");
    env.SetEnv("TMPDIR", env.Path("tmp") + "/");
    ASSERT_TRUE(GetTempFolder(temp));
    EXPECT_EQ(temp, env.Path("tmp") + "/");
    env.UnsetEnv("TMPDIR");
    ASSERT_TRUE(GetTempFolder(temp));
    EXPECT_EQ(temp, "/tmp/");

    EXPECT_EQ(GetDesktopFolder(), env.Path("home/Desktop"));
    env.WriteFile("config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    EXPECT_EQ(GetDesktopFolder(), env.Path("home/桌面"));

    const QString file = env.WriteFile("a/file.txt", "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FolderExists(file));
    EXPECT_TRUE(FolderExists(env.Path("a")));
    EXPECT_FALSE(FileExists(env.Path("a")));
    EXPECT_FALSE(FileExists(env.Path("missing")));
    EXPECT_FALSE(FolderExists(""));
}
