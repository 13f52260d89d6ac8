// The desktop shortcut: saved under the given name with the platform's extension, leading
// to the program in its working folder, rewritten on every call; failures are silent.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Shortcut.h"
#include "support/PlatformTest.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;

namespace {
class Shortcut : public PlatformTest {};
} // namespace

TEST_F(Shortcut, LeadsToTheProgramInItsFolderAndIsRewritten)
{
    const std::u16string desktop = Path("desktop");
    fs::create_directories(fs::path(desktop));
    const std::u16string folder = Path("Launcher 游戏"), other = Path("moved");
    const std::u16string target = WriteFile("Launcher 游戏/launcher.exe", "program");
    const std::u16string moved = WriteFile("moved/launcher.exe", "program");
    const std::u16string file = desktop + testsys::Separator() + u"Alpha 游戏" + testsys::ShortcutExtension();

    ASSERT_TRUE(platform::CreateShortcut(desktop, u"Alpha 游戏", target, folder));
    auto facts = testsys::ReadShortcut(file);
    ASSERT_TRUE(facts.read);
    EXPECT_EQ(Utf8(facts.target), Utf8(target));
    EXPECT_EQ(Utf8(facts.workingFolder), Utf8(folder));

    ASSERT_TRUE(platform::CreateShortcut(desktop, u"Alpha 游戏", moved, other));
    facts = testsys::ReadShortcut(file);
    ASSERT_TRUE(facts.read);
    EXPECT_EQ(Utf8(facts.target), Utf8(moved));
    EXPECT_EQ(Utf8(facts.workingFolder), Utf8(other));
}

// Asking the desktop to pin the shortcut must not start the program it leads to.
TEST_F(Shortcut, PinningStartsNothing)
{
    const std::u16string out = Path("record.bin");
    testsys::SetEnv(u"RECORDER_OUT", out);
    const std::u16string target = Path("bin") + testsys::Separator() + testsys::ProgramFileName(u"launcher");
    fs::create_directories(fs::path(Path("bin")));
    fs::copy_file(fs::path(testsys::HelperProgram(u"recorder")), fs::path(target));

    EXPECT_TRUE(platform::CreateShortcut(Root().u16string(), u"Pinned", target, Path("bin")));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testsys::UnsetEnv(u"RECORDER_OUT");
    EXPECT_FALSE(fs::exists(fs::path(out)));
}

TEST_F(Shortcut, FailuresAreSilent)
{
    const std::u16string target = WriteFile("launcher.exe", "program");
    EXPECT_FALSE(platform::CreateShortcut(Path("no such folder"), u"Alpha", target, Root().u16string()));
    EXPECT_FALSE(platform::CreateShortcut(Root().u16string(), u"a/b", target, Root().u16string()));
    // A name naming a folder that exists does not save the shortcut into it.
    fs::create_directories(fs::path(Path("sub")));
    EXPECT_FALSE(platform::CreateShortcut(Root().u16string(), u"sub/escape", target, Root().u16string()));
    EXPECT_TRUE(fs::is_empty(fs::path(Path("sub"))));
    EXPECT_FALSE(platform::CreateShortcut(u"", u"Alpha", target, u""));
}
