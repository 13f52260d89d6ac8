#pragma once
// A program started hidden and waited for: the downloaded client package. Started
// directly (no command interpreter) with no arguments, in the caller's current folder and
// with the launcher's environment, its output discarded; its end is read by polling.
// No decisions here: whether the file may run is the caller's.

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
    // Makes the file executable for the user (POSIX: mode 0700) and starts it. Null when it
    // could not be started; error then holds the system's error number (errno on POSIX,
    // GetLastError on Win32).
    static std::unique_ptr<WatchedProcess> Start(const std::u16string& path, int& error);

    // Never waits: a process still running goes on, and on POSIX its end is still
    // collected in the background so that it leaves no zombie.
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    // Does not block: true once the process has ended, with how it ended in `exit`.
    // Once true, every later call gives the same answer.
    bool Poll(ProcessExit& exit);

    std::int64_t Id() const;

    struct Impl;

private:
    explicit WatchedProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
