#pragma once
// What the platform tests need of the system around the layer under test, with a POSIX
// and a Win32 file like the layer itself: helper programs run as children with piped input
// and output, the environment, and reading back what the layer wrote. Texts are UTF-16
// like the layer's; narrow texts are UTF-8.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsys {

using namespace std::chrono_literals;

char16_t Separator(); // the native path separator

// The full path of a helper program built beside the test program (".exe" on Win32).
std::u16string HelperProgram(const std::u16string& name);
// The file name a program of that name has on this system.
std::u16string ProgramFileName(const std::u16string& name);

void SetEnv(const std::u16string& name, const std::u16string& value);
void UnsetEnv(const std::u16string& name);

// The variables that name the per-user places the layer uses (POSIX: HOME, the XDG
// folders, TMPDIR; Win32: TEMP and TMP), and pointing them into `root` for one test.
std::vector<std::u16string> UserPlaceVariables();
void PointUserPlacesAt(const std::filesystem::path& root);

std::int64_t OwnProcessId();

// A helper program run as a child: its input and output are pipes, its errors go where the
// test's go.
class Child {
public:
    // Each argument reaches the program as one argument. A program without a folder is
    // looked up on the search path. Null when it could not be started.
    static std::unique_ptr<Child> Start(const std::u16string& program,
                                        const std::vector<std::u16string>& args);
    ~Child(); // ends the child if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool WriteLine(const std::string& line);
    void CloseInput();
    // One line of output without its end; false at the end of the output or at the limit.
    bool ReadLine(std::string& line, std::chrono::milliseconds limit = 30s);
    // The exit status, or -1 when the child still runs at the limit.
    int Wait(std::chrono::milliseconds limit = 30s);
    void Kill(); // ends it at once, as a crash would
    std::int64_t Id() const;

    struct Impl;

private:
    explicit Child(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A program's command line as it received it: the raw command line on Win32 (one text),
// the argument vector on POSIX.
std::vector<std::u16string> CommandLineAsReceived(int argc, char** argv);
// The command line a program started by platform::StartProcess(path, parameters, ...)
// receives, in the form of CommandLineAsReceived.
std::vector<std::u16string> ExpectedCommandLine(const std::u16string& path, const std::u16string& parameters);

// The command line of a program started with no arguments at all (the client package), in
// the form of CommandLineAsReceived.
std::vector<std::u16string> ExpectedCommandLineAlone(const std::u16string& path);
// An exit status as the parent sees it (POSIX keeps its low 8 bits).
int ExitStatusAsSeen(int status);

// The show state a program was asked to start in: "hidden" or "normal" on Win32;
// "n/a" on POSIX, where programs have no such state. HiddenShowState() is what a program
// started hidden finds.
std::string StartedShowState();
std::string HiddenShowState();

// A pipe with nobody at its other end, at a path a file could have: a FIFO in `folder` on
// POSIX, a named pipe (\\.\pipe\...) on Win32. It lives as long as the object.
class Pipe {
public:
    static std::unique_ptr<Pipe> Make(const std::u16string& folder, const std::u16string& name);
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    const std::u16string& Path() const { return m_path; }

private:
    Pipe(std::u16string path, void* handle) : m_path(std::move(path)), m_handle(handle) {}
    std::u16string m_path;
    void* m_handle;
};

// What a shortcut file written by platform::CreateShortcut leads to.
struct ShortcutFacts {
    bool read = false; // the file could be read as a shortcut
    std::u16string target;
    std::u16string workingFolder;
};
ShortcutFacts ReadShortcut(const std::u16string& file);
std::u16string ShortcutExtension();

// Removes a registry key and everything below it (the tests' own keys; on POSIX the store
// lies in the test's folder and goes with it).
void DeleteRegistryTree(const std::u16string& path);

} // namespace testsys
