// Processes: a game started directly in its folder with its parameter text exactly as
// given, the running processes listed by their executable's file name, and one ended.
#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Process.h"
#include "platform/Utf.h"
#include "support/PlatformTest.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

struct Record {
    std::u16string folder;
    std::string showState;
    std::u16string arguments; // platform::GetCommandLineArguments() in the program
    std::vector<std::u16string> commandLine;
};

// The records the recorder program appended to `file`, waiting up to 30 s for `count`.
std::vector<Record> WaitForRecords(const std::u16string& file, size_t count)
{
    std::vector<Record> records;
    for (int i = 0; i < 3000 && records.size() < count; ++i) {
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        records.clear();
        const std::string bytes = ReadFileBytes(file);
        size_t start = 0;
        for (size_t end; (end = bytes.find('\x1e', start)) != std::string::npos; start = end + 1) {
            std::vector<std::u16string> items;
            for (size_t at = start; at < end;) {
                const size_t zero = bytes.find('\0', at);
                items.push_back(platform::FromUtf8(bytes.substr(at, zero - at)));
                at = zero + 1;
            }
            if (items.size() >= 3)
                records.push_back(
                    {items[0], platform::ToUtf8(items[1]), items[2], {items.begin() + 3, items.end()}});
        }
    }
    return records;
}

class Processes : public PlatformTest {
protected:
    // The recorder copied into the test's folder under another name.
    std::u16string Game(const std::string& relative)
    {
        const fs::path path(Path(relative));
        fs::create_directories(path.parent_path());
        fs::copy_file(fs::path(testsys::HelperProgram(u"recorder")), path);
        return path.u16string();
    }

    void SetUp() override
    {
        PlatformTest::SetUp();
        m_out = Path("record.bin");
        testsys::SetEnv(u"RECORDER_OUT", m_out);
    }
    void TearDown() override
    {
        testsys::UnsetEnv(u"RECORDER_OUT");
        PlatformTest::TearDown();
    }

    std::u16string m_out;
};

bool SameFolder(const std::u16string& a, const std::u16string& b)
{
    std::error_code ec;
    return fs::equivalent(fs::path(a), fs::path(b), ec);
}

} // namespace

// No command interpreter sees the parameters: characters a shell or the C runtime would
// take apart reach the game as they were written, and the folder with blanks is its own.
TEST_F(Processes, GameStartsInItsFolderWithTheParametersExactlyAsGiven)
{
    const std::u16string game = Game("game folder 游戏/the game" + Utf8(testsys::ProgramFileName(u"")));
    const std::u16string folder = Path("game folder 游戏");
    const std::u16string parameters[] = {
        u"Account=a&b|c;LauncherFilePath=C:\\L\\launcher.exe;Sign=x\"y\\\" z==;Var=%PATH%;名字=值;",
        u"",
    };
    for (const auto& p : parameters)
        ASSERT_TRUE(platform::StartProcess(game, p, folder)) << Utf8(p);

    const auto records = WaitForRecords(m_out, 2);
    ASSERT_EQ(records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The order of the two records is the order the programs got to writing.
        const auto& r = records[i];
        const bool first = r.commandLine == testsys::ExpectedCommandLine(game, parameters[0]);
        const bool second = r.commandLine == testsys::ExpectedCommandLine(game, parameters[1]);
        EXPECT_TRUE(first || second) << Utf8(r.commandLine.empty() ? u"" : r.commandLine.back());
        // What the program finds as its own arguments is the parameter text again.
        EXPECT_EQ(Utf8(r.arguments), Utf8(first ? parameters[0] : parameters[1]));
        EXPECT_TRUE(SameFolder(r.folder, folder)) << Utf8(r.folder);
        EXPECT_EQ(r.showState, testsys::StartedShowState()) << "shown the normal way";
    }
}

TEST_F(Processes, WithoutAFolderTheGameSharesTheCallersFolder)
{
    const std::u16string game = Game("bin/game" + Utf8(testsys::ProgramFileName(u"")));
    ASSERT_TRUE(platform::StartProcess(game, u"x=1;", u""));
    const auto records = WaitForRecords(m_out, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(SameFolder(records[0].folder, fs::current_path().u16string())) << Utf8(records[0].folder);
}

TEST_F(Processes, AMissingProgramIsNotStarted)
{
    EXPECT_FALSE(platform::StartProcess(Path("no such game.exe"), u"a=b;", Root().u16string()));
    EXPECT_FALSE(platform::StartProcess(Root().u16string(), u"", u"")); // a folder is no program
}

// What ending processes by name rests on: every running copy of a program is found by its
// executable's file name as it is on disk (here compared without regard to case, as the
// caller does), and each can be ended by its id.
TEST_F(Processes, FoundByExecutableNameAndEndedById)
{
    const std::u16string fileName = testsys::ProgramFileName(u"Idle Target");
    const fs::path program = fs::path(Path("idle")) / fs::path(fileName);
    fs::create_directories(program.parent_path());
    fs::copy_file(fs::path(testsys::HelperProgram(u"idle")), program);
    auto a = testsys::Child::Start(program.u16string(), {u"60"});
    auto b = testsys::Child::Start(program.u16string(), {u"60"});
    ASSERT_TRUE(a && b);

    auto lower = [](std::u16string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
        return s;
    };
    std::vector<std::u16string> seen;
    std::vector<platform::ProcessId> found;
    for (int i = 0; i < 200 && found.size() < 2; ++i) { // a new process may take a moment to show up
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen.clear();
        found = platform::FindProcesses([&](const std::u16string& name) {
            const bool match = lower(name) == u"idle target" + lower(testsys::ProgramFileName(u""));
            if (match)
                seen.push_back(name);
            return match;
        });
    }
    std::sort(found.begin(), found.end());
    std::vector<platform::ProcessId> started{a->Id(), b->Id()};
    std::sort(started.begin(), started.end());
    ASSERT_EQ(found, started);
    for (const auto& name : seen)
        EXPECT_EQ(Utf8(name), Utf8(fileName)) << "the name as on disk, without a folder";
    EXPECT_TRUE(platform::FindProcesses([](const std::u16string&) { return false; }).empty());

    for (platform::ProcessId id : found)
        EXPECT_TRUE(platform::TerminateProcessById(id));
    EXPECT_NE(a->Wait(), -1);
    EXPECT_NE(b->Wait(), -1);
    EXPECT_FALSE(platform::TerminateProcessById(0));
}

// Ending the package's processes rests on this: the processes that run one very file are
// found, not those of a copy of it under the same name elsewhere; a link at the path leads
// to none. The caller's own process is found by its id like any other.
TEST_F(Processes, FoundByTheFileTheyRun)
{
    const std::u16string fileName = testsys::ProgramFileName(u"setup");
    std::vector<fs::path> programs;
    std::vector<std::unique_ptr<testsys::Child>> children;
    for (const char* folder : {"ours", "theirs"}) {
        programs.push_back(fs::path(Path(folder)) / fs::path(fileName));
        fs::create_directories(programs.back().parent_path());
        fs::copy_file(fs::path(testsys::HelperProgram(u"idle")), programs.back());
        children.push_back(testsys::Child::Start(programs.back().u16string(), {u"60"}));
        ASSERT_TRUE(children.back());
    }
    std::vector<platform::ProcessId> found;
    for (int i = 0; i < 200 && found.empty(); ++i) { // a new process may take a moment to show up
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = platform::FindProcessesRunningFile(programs[0].u16string());
    }
    EXPECT_EQ(found, std::vector<platform::ProcessId>{children[0]->Id()});

    const fs::path link = fs::path(Path("link")) / fs::path(fileName);
    fs::create_directories(link.parent_path());
    std::error_code ec;
    fs::create_symlink(programs[0], link, ec);
    if (!ec && fs::is_symlink(link)) {
        EXPECT_TRUE(platform::FindProcessesRunningFile(link.u16string()).empty());
    }
    EXPECT_TRUE(platform::FindProcessesRunningFile(Path("no such program")).empty());
    EXPECT_TRUE(platform::FindProcessesRunningFile(u"").empty());
    EXPECT_EQ(platform::CurrentProcessId(), testsys::OwnProcessId());
}
