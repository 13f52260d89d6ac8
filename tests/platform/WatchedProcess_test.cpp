// The client package run: started hidden, with no arguments, in the folder given; its end
// and exit status seen by polling, also a status that reads like "still running"; the run
// lasts as long as anything it started runs, and ends at once with all of it on request.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Process.h"
#include "platform/Utf.h"
#include "platform/WatchedProcess.h"
#include "support/PlatformTest.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;
using platform::ProcessExit;
using platform::WatchedProcess;

namespace {

class Package : public PlatformTest {
protected:
    // The recorder copied to a folder with a blank and without the owner's execute right.
    std::u16string PlacePackage()
    {
        const fs::path path =
            fs::path(Path("client dir 客户端")) / fs::path(testsys::ProgramFileName(u"Setup"));
        fs::create_directories(path.parent_path());
        fs::copy_file(fs::path(testsys::HelperProgram(u"recorder")), path);
        fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::remove);
        testsys::SetEnv(u"RECORDER_OUT", Path("record.bin"));
        return path.u16string();
    }
    void TearDown() override
    {
        for (const char16_t* name : {u"RECORDER_OUT", u"RECORDER_EXIT", u"RECORDER_DELAY_MS", u"RECORDER_CHILD",
                                     u"RECORDER_CHILD_ARG"})
            testsys::UnsetEnv(name);
        PlatformTest::TearDown();
    }

    static bool WaitForExit(WatchedProcess& process, ProcessExit& exit)
    {
        for (int i = 0; i < 3000; ++i) {
            if (process.Poll(exit))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

} // namespace

TEST_F(Package, StartedHiddenWithoutArgumentsAndItsExitStatusSeen)
{
    const std::u16string setup = PlacePackage();
    testsys::SetEnv(u"RECORDER_EXIT", u"7");
    testsys::SetEnv(u"RECORDER_DELAY_MS", u"300");
    int error = -1;
    const std::u16string folder = fs::path(setup).parent_path().u16string();
    auto process = WatchedProcess::Start(setup, folder, error);
    ASSERT_TRUE(process) << "error " << error;
    EXPECT_GT(process->Id(), 0);
    ProcessExit exit;
    EXPECT_FALSE(process->Poll(exit)) << "still at work";
    ASSERT_TRUE(WaitForExit(*process, exit));
    EXPECT_FALSE(exit.signaled);
    EXPECT_EQ(exit.code, 7);
    ProcessExit again;
    EXPECT_TRUE(process->Poll(again));
    EXPECT_EQ(again.code, 7);

    // What the package saw: no arguments, the folder given, a hidden start.
    const std::string record = ReadFileBytes(Path("record.bin"));
    std::vector<std::string> items;
    for (size_t at = 0; at < record.size() && record[at] != '\x1e';) {
        const size_t zero = record.find('\0', at);
        items.push_back(record.substr(at, zero - at));
        at = zero + 1;
    }
    ASSERT_GE(items.size(), 4u);
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(fs::path(platform::FromUtf8(items[0])), fs::path(folder), ec)) << items[0];
    EXPECT_EQ(items[1], testsys::HiddenShowState());
    EXPECT_EQ(items[2], "") << "no arguments";
    std::vector<std::u16string> commandLine;
    for (size_t i = 3; i < items.size(); ++i)
        commandLine.push_back(platform::FromUtf8(items[i]));
    EXPECT_EQ(commandLine, testsys::ExpectedCommandLineAlone(setup));
}

// A status the system also uses for "still running" (259 on Win32) is still an end.
TEST_F(Package, EveryExitStatusIsAnEnd)
{
    const std::u16string setup = PlacePackage();
    for (int code : {0, 259}) {
        testsys::SetEnv(u"RECORDER_EXIT", platform::FromUtf8(std::to_string(code)));
        int error = -1;
        auto process = WatchedProcess::Start(setup, u"", error);
        ASSERT_TRUE(process);
        ProcessExit exit;
        ASSERT_TRUE(WaitForExit(*process, exit)) << code;
        EXPECT_EQ(exit.code, testsys::ExitStatusAsSeen(code));
    }
}

TEST_F(Package, AnEndedProcessIsSeenEndedAndAMissingOneIsNotStarted)
{
    const fs::path idle = fs::path(Path(Utf8(testsys::ProgramFileName(u"Idle"))));
    fs::copy_file(fs::path(testsys::HelperProgram(u"idle")), idle);
    int error = -1;
    auto process = WatchedProcess::Start(idle.u16string(), u"", error);
    ASSERT_TRUE(process);
    ASSERT_TRUE(platform::TerminateProcessById(process->Id()));
    ProcessExit exit;
    EXPECT_TRUE(WaitForExit(*process, exit));

    EXPECT_FALSE(WatchedProcess::Start(Path("no such package.exe"), u"", error));
    EXPECT_NE(error, 0);
}

// Self-extractors often hand the work to a second process and exit at once: the run lasts
// until that one has ended too, and the status is still the package's own.
TEST_F(Package, TheRunLastsUntilEveryProcessItStartedHasEnded)
{
    const std::u16string setup = PlacePackage();
    testsys::SetEnv(u"RECORDER_EXIT", u"5");
    testsys::SetEnv(u"RECORDER_CHILD", testsys::HelperProgram(u"idle"));
    testsys::SetEnv(u"RECORDER_CHILD_ARG", u"2"); // idle for two seconds
    const auto began = std::chrono::steady_clock::now();
    int error = -1;
    auto process = WatchedProcess::Start(setup, u"", error);
    ASSERT_TRUE(process) << "error " << error;
    ProcessExit exit;
    ASSERT_TRUE(WaitForExit(*process, exit));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1900));
    EXPECT_EQ(exit.code, 5);
}

TEST_F(Package, TerminateEndsTheRunWithEverythingItStarted)
{
    const std::u16string setup = PlacePackage();
    testsys::SetEnv(u"RECORDER_CHILD", testsys::HelperProgram(u"idle"));
    testsys::SetEnv(u"RECORDER_CHILD_ARG", u"60");
    testsys::SetEnv(u"RECORDER_DELAY_MS", u"60000");
    int error = -1;
    auto process = WatchedProcess::Start(setup, u"", error);
    ASSERT_TRUE(process) << "error " << error;
    // The package has started its second process once its record is there.
    for (int i = 0; i < 3000 && ReadFileBytes(Path("record.bin")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto began = std::chrono::steady_clock::now();
    process->Terminate();
    ProcessExit exit;
    ASSERT_TRUE(WaitForExit(*process, exit));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

// A link planted at the package's path is neither run nor given the execute right.
TEST_F(Package, ALinkAtThePathIsNeitherChangedNorRun)
{
    const std::u16string setup = PlacePackage();
    const fs::path link = fs::path(Path("link dir")) / fs::path(testsys::ProgramFileName(u"Setup"));
    fs::create_directories(link.parent_path());
    std::error_code ec;
    fs::create_symlink(fs::path(setup), link, ec);
    if (ec || !fs::is_symlink(link))
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    const fs::perms before = fs::status(fs::path(setup)).permissions();
    int error = 0;
    EXPECT_FALSE(WatchedProcess::Start(link.u16string(), u"", error));
    EXPECT_NE(error, 0);
    EXPECT_EQ(fs::status(fs::path(setup)).permissions(), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(fs::path(Path("record.bin")))) << "it ran";
}
