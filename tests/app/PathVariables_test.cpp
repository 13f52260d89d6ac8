#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/AppDatas.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"
#include "util/Drives.h"
#include "util/RegistryString.h"

namespace {

const QString kGlobalKey = QStringLiteral("SOFTWARE\\QuorvelGames\\Global");
const QString kPartition = QStringLiteral("InstallPartition");

void StorePartition(const QString& root)
{
    auto key = platform::RegistryKey::Create(kGlobalKey.toStdU16String());
    ASSERT_TRUE(key);
    ASSERT_TRUE(SetRegString(*key, kPartition, root));
}

std::optional<QString> StoredPartition()
{
    auto key = platform::RegistryKey::Create(kGlobalKey.toStdU16String());
    QString text;
    if (!key || !QueryRegString(*key, kPartition, text))
        return std::nullopt;
    return text;
}

struct ExpandCase {
    const char* input;
    const char* expected; // "@" stands for the test's root folder
};

class ExpandPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StorePartition(QStringLiteral("/mnt/d/"));
        store.SetGameName(QStringLiteral("G"));
        store.SetInstallPath(QStringLiteral("/opt/G/bin/game.exe"));
        env.SetEnv("LAUNCHER_VAR", QStringLiteral("v"));
        env.SetEnv("LAUNCHER_SELF", QStringLiteral("%GameName%"));
        env.SetEnv("名字", QStringLiteral("名"));
        env.UnsetEnv("gamename");
    }

    void Check(const std::vector<ExpandCase>& cases)
    {
        for (const auto& c : cases) {
            QString expected = QString::fromUtf8(c.expected);
            expected.replace(QLatin1Char('@'), env.Root());
            EXPECT_EQ(store.ExpandPath(QString::fromUtf8(c.input)), expected) << c.input;
        }
    }

    IsolatedEnv env;
    AppDatas store;
};

} // namespace

TEST_F(ExpandPathTest, ExpandsTheLastVariableAndTurnsSeparators)
{
    Check({
        {"%PlatformName%/img/%PlatformName%.png", "XOLT/img/XOLT.png"},
        {"%PlatformName%\\img\\%PlatformName%.png", "XOLT/img/XOLT.png"},
        {"%MaxUsablePartition%\\Games\\%GameName%", "%MaxUsablePartition%/Games/G"},
        {"%GameName%%NO_SUCH_LAUNCHER_VAR%", "%GameName%%NO_SUCH_LAUNCHER_VAR%"},
        {"%MaxUsablePartition%\\Games", "/mnt/d/Games"},
        {"%InstallPath%res\\a.pak", "/opt/G/bin/res/a.pak"},
        {"%PersistentDataPath%\\x", "@/data/x"},
        {"%gamename%", "%gamename%"},
        {"%GAMENAME%", "%GAMENAME%"},
        {"%launcher_var%\\a", "%launcher_var%/a"},
        {"%LAUNCHER_VAR%\\a.tmp", "v/a.tmp"},
        {"%LAUNCHER_VAR%-%LAUNCHER_VAR%", "v-v"},
        {"%LAUNCHER_SELF%", "%GameName%"},
        {"%名字%/x", "名/x"},
        {"100%%", "100%%"},
        {"50% of/%", "50% of/%"},
        {"a/b\\c", "a/b/c"},
        {"", ""},
        {"line\n%GameName%", "line\nG"},
    });
}

TEST_F(ExpandPathTest, EmptyInstallPathAndDataHomeFallbacks)
{
    store.SetInstallPath(QStringLiteral("0"));
    env.UnsetEnv("XDG_DATA_HOME");
    Check({
        {"%InstallPath%res\\a.pak", "res/a.pak"},
        {"%PersistentDataPath%/x", "@/home/.local/share/x"},
    });
    // Without HOME the user's home comes from the password database, never from the
    // current folder.
    env.UnsetEnv("HOME");
    const struct passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(store.ExpandPath(QStringLiteral("%PersistentDataPath%/x")),
              QString::fromLocal8Bit(pw->pw_dir) + QStringLiteral("/.local/share/x"));
}

TEST_F(ExpandPathTest, PartitionRootLosesOnlyItsTrailingSeparator)
{
    for (const auto& [stored, expected] : std::vector<std::pair<const char*, const char*>>{
             {"/", "/Games"}, {"", "/Games"}, {"/media/u/disk", "/media/u/disk/Games"}}) {
        StorePartition(QString::fromUtf8(stored));
        EXPECT_EQ(store.ExpandPath(QStringLiteral("%MaxUsablePartition%/Games")), QString::fromUtf8(expected))
            << stored;
    }
}

TEST(GetInstallPartition, ChosenOnceThenReusedAsStored)
{
    IsolatedEnv env;
    AppDatas store;
    ASSERT_FALSE(StoredPartition());

    QString chosen;
    GetMaxUsablePartition(chosen);
    EXPECT_EQ(store.GetInstallPartition(), chosen);
    EXPECT_EQ(StoredPartition(), chosen);

    // Another drive has since become the larger one: the stored choice still holds,
    // also when it is empty.
    for (const QString& earlier : {QStringLiteral("/mnt/earlier/"), QString()}) {
        StorePartition(earlier);
        EXPECT_EQ(store.GetInstallPartition(), earlier);
        EXPECT_EQ(StoredPartition(), earlier);
    }
}

TEST(GetInstallPartition, EmptyWhenTheStoreCannotBeOpened)
{
    IsolatedEnv env;
    env.SetEnv("XDG_CONFIG_HOME", env.WriteFile(QStringLiteral("not-a-folder"), "x"));
    AppDatas store;
    EXPECT_EQ(store.GetInstallPartition(), QString());
    EXPECT_EQ(store.ExpandPath(QStringLiteral("%MaxUsablePartition%/Games")), QStringLiteral("/Games"));
}

TEST(ChooseMaxUsablePartition, MostFreeFixedDriveOtherThanTheSystemRoot)
{
    using platform::DriveFacts;
    const QString home = QStringLiteral("/home/u/");
    struct Case {
        std::vector<DriveFacts> drives;
        const char* expected;
    } cases[] = {
        {{{u"/home/u/", true, true, 900}, {u"/mnt/d/", true, true, 50}, {u"/mnt/e/", true, true, 50}}, "/mnt/d/"},
        {{{u"/mnt/d/", true, true, 50}, {u"/mnt/e/", true, true, 60}}, "/mnt/e/"},
        {{{u"/mnt/d/", false, true, 90}, {u"/mnt/e/", true, false, 0}}, "/home/u/"},
        {{{u"/mnt/d/", true, true, 0}}, "/home/u/"},
        {{}, "/home/u/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseMaxUsablePartition(c.drives, home), QString::fromUtf8(c.expected)) << c.expected;
}
