// Per-user folders come from absolute places only, and the private folder is one that no
// other user can enter or swap.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "app/AppDatas.h"
#include "platform/Folders.h"
#include "support/TestEnv.h"

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

QString PasswdHome()
{
    const struct passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_dir) : QString();
}

int Mode(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// A variable that is unset, empty or relative never makes a folder relative to the
// current one: the home folder then comes from the password database.
TEST(UserFolders, OnlyAbsoluteVariablesCount)
{
    IsolatedEnv env;
    const QString home = PasswdHome();
    ASSERT_FALSE(home.isEmpty());
    struct Case {
        const char* homeVar;   // nullptr: unset
        const char* configVar; // nullptr: unset
        QString config;
        QString data;
    } cases[] = {
        {"rel/home", nullptr, home + "/.config", home + "/.local/share"},
        {nullptr, "rel/config", home + "/.config", home + "/.local/share"},
        {"", "", home + "/.config", home + "/.local/share"},
        {"/abs/home", "rel", "/abs/home/.config", "/abs/home/.local/share"},
        {"rel/home", "/abs/config", "/abs/config", home + "/.local/share"},
    };
    env.UnsetEnv("XDG_DATA_HOME");
    for (const auto& c : cases) {
        c.homeVar ? env.SetEnv("HOME", c.homeVar) : env.UnsetEnv("HOME");
        c.configVar ? env.SetEnv("XDG_CONFIG_HOME", c.configVar) : env.UnsetEnv("XDG_CONFIG_HOME");
        EXPECT_EQ(Q(platform::GetConfigHome()), c.config) << c.homeVar << " " << c.configVar;
        EXPECT_EQ(Q(platform::GetDataHome()), c.data) << c.homeVar << " " << c.configVar;
    }

    for (const char* relative : {"tmp", "./tmp", ""}) {
        env.SetEnv("TMPDIR", relative);
        EXPECT_EQ(Q(platform::GetTempFolder()), "/tmp/") << relative;
    }
}

// A user without any absolute folder (no HOME, a relative XDG_CONFIG_HOME, no home in the
// password database) cannot open the install record: nothing is written where the launcher
// happens to be started, and the record reads back as "0".
TEST(UserFoldersDeathTest, WithoutAHomeTheInstallRecordIsNotWrittenToTheCurrentFolder)
{
    constexpr uid_t kNoSuchUser = 54321;
    if (::geteuid() != 0 || ::getpwuid(kNoSuchUser))
        GTEST_SKIP() << "needs root and a user id the password database does not know";
    IsolatedEnv env;
    const QString cwd = env.Path("cwd");
    ASSERT_TRUE(QDir().mkpath(cwd));
    ::chmod(QFile::encodeName(cwd).constData(), 0777); // the other user could write here
    EXPECT_EXIT(
        {
            InstallPrintingMessageBoxes();
            if (::chdir(QFile::encodeName(cwd).constData()) != 0 || ::setuid(kNoSuchUser) != 0)
                std::exit(2);
            ::unsetenv("HOME");
            ::setenv("XDG_CONFIG_HOME", "config", 1);
            AppDatas store;
            store.SetGameID("g");
            store.SetInstallPath("/games/g/game");
            store.WriteInstallInfo();
            store.ReadInstallInfo();
            const bool clean = QDir(".").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
            // Both the write and the read found no key: each an empty box for the update view.
            std::exit(store.GetInstallPath() == "0" && clean && store.TakeUnopenedKeys() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The private folder: $XDG_RUNTIME_DIR only when it is ours and no one else may enter it;
// else launcher-<uid> in the temporary folder, which must be a real folder of ours.
TEST(UserFolders, PrivateFolderIsOursAndClosed)
{
    IsolatedEnv env;
    const QString runtime = env.Path("runtime");
    const QString fallback = env.Path("tmp/launcher-%1").arg(::geteuid());

    EXPECT_EQ(Q(platform::GetPrivateFolder()), runtime);

    struct Case {
        const char* what;
        int runtimeMode;
        bool otherOwner;
    } cases[] = {
        {"others may enter", 0755, false},
        {"group may write", 0770, false},
        {"another user's", 0700, true},
    };
    for (const auto& c : cases) {
        ::chmod(QFile::encodeName(runtime).constData(), c.runtimeMode);
        if (c.otherOwner && ::chown(QFile::encodeName(runtime).constData(), 65534, 65534) != 0)
            continue; // not root: the case cannot be made here
        EXPECT_EQ(Q(platform::GetPrivateFolder()), fallback) << c.what;
        EXPECT_EQ(Mode(fallback), 0700) << c.what;
        ::chown(QFile::encodeName(runtime).constData(), ::geteuid(), ::getegid());
    }

    env.SetEnv("XDG_RUNTIME_DIR", "runtime"); // relative: not used
    EXPECT_EQ(Q(platform::GetPrivateFolder()), fallback);

    // A fallback left open by someone is tightened; one that is a link is refused.
    ::chmod(QFile::encodeName(fallback).constData(), 0777);
    EXPECT_EQ(Q(platform::GetPrivateFolder()), fallback);
    EXPECT_EQ(Mode(fallback), 0700);
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    ASSERT_TRUE(QFile::link(env.Path("home"), fallback));
    EXPECT_EQ(Q(platform::GetPrivateFolder()), QString());
    EXPECT_EQ(Mode(env.Path("home")), Mode(env.Path("data"))) << "the link's target is left alone";
}
