#pragma once
// A program started hidden and waited for: the downloaded client package, with every
// process it starts. Started directly (no command interpreter) with no arguments, in the
// given folder and with the launcher's environment, its output discarded, as the first of
// a group of its own (POSIX: a process group; Win32: a job) that what it starts belongs to;
// its end is read by polling. No decisions here: whether the file may run is the caller's.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct ProcessExit {
    bool signaled = false; // POSIX: ended by a signal, and code is the signal number
    int code = 0;          // the exit status (Win32: the exit code)
};

class WatchedProcess {
public:
    // Makes the file executable for the user (POSIX: mode 0700) and starts it in folder
    // (the caller's current folder when empty). A link at the path is neither changed nor
    // run: the file must be there itself. Null when it could not be started; error then
    // holds the system's error number (errno on POSIX, GetLastError on Win32).
    static std::unique_ptr<WatchedProcess> Start(const std::u16string& path, const std::u16string& folder,
                                                 int& error);

    // Never waits: processes still running go on, and on POSIX the program's end is still
    // collected in the background so that it leaves no zombie.
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    // Does not block: true once the program has ended and no process it started runs any
    // more, with how the program itself ended in `exit`. Once true, every later call gives
    // the same answer.
    bool Poll(ProcessExit& exit);

    // Ends the program and every process it started that still runs, at once.
    void Terminate();

    std::int64_t Id() const;

    struct Impl;

private:
    explicit WatchedProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
