#pragma once
// Starts a program hidden, with no arguments, and watches it on a thread of its own until
// it and every process it started have ended. Used for one run of the client package.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <QString>

#include "platform/WatchedProcess.h"

class ProcessRunner {
public:
    using ExitCallback = std::function<void(const platform::ProcessExit&)>;

    ProcessRunner();
    ~ProcessRunner(); // Close
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    // Starts the program at commandLine (its full path) in folder. False when it could not
    // be started, with the system's error number in error. The watcher polls the program
    // every 20 ms and calls onExit once, on the watcher's thread, when it and every process
    // it started have ended, with how the program itself ended.
    bool Start(const QString& commandLine, const QString& folder, ExitCallback onExit, int& error);

    // Ends the watching: a call of onExit in progress is waited for, none follows. A program
    // still running goes on. Not to be called from inside onExit.
    void Close();
    // Close, and the program and every process it started that still run end at once.
    void End();

private:
    void Watch();

    ExitCallback m_onExit;
    std::unique_ptr<platform::WatchedProcess> m_process;
    std::thread m_watcher;
    std::atomic<bool> m_stop{false};
};
