#pragma once
// One run of the downloaded client package: its digest is checked against the update
// list's, then it runs hidden with no arguments, in the folder it was saved in, until it
// and every process it started have ended. The outcome is reported once, on a thread of
// the manager's; the receiver carries it to its own thread.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <QString>

#include "platform/WatchedProcess.h"

class ProcessRunner;

struct UnpackResult {
    enum Outcome {
        Exited,         // the package ran and ended: see exit
        DigestMismatch, // the file's MD5 (or SHA-256) is not the listed one, or it cannot be read: not run
        NotStarted,     // it could not be started: error holds the system's error number
    };
    Outcome outcome = Exited;
    platform::ProcessExit exit;
    int error = 0;

    // Ended by itself with status 0: the client is installed.
    bool Succeeded() const { return outcome == Exited && !exit.signaled && exit.code == 0; }
};

class UncompressManager {
public:
    using FinishedCallback = std::function<void(const UnpackResult&)>;

    UncompressManager();
    ~UncompressManager(); // Stop
    UncompressManager(const UncompressManager&) = delete;
    UncompressManager& operator=(const UncompressManager&) = delete;

    // Runs the package at packagePath when its MD5 equals expectedMd5 (hex digits, case
    // ignored); onFinished gets the outcome once. One run per manager: a second Start only
    // replaces onFinished, which must not be running then.
    void Start(const QString& packagePath, const QString& expectedMd5, FinishedCallback onFinished);
    // The same, when the list also gives the package's SHA-256 (64 lower-case hex digits;
    // empty: none): then both must match.
    void Start(const QString& packagePath, const QString& expectedMd5, const QString& expectedSha256,
               FinishedCallback onFinished);

    // Ends the checking and watching; a call of onFinished in progress is waited for, none
    // follows. A package still running goes on. Not to be called from inside onFinished.
    void Stop();
    // Stop, and the package and every process it started that still run end at once.
    void EndRun();

private:
    void Check(const QString& packagePath, const QString& expectedMd5, const QString& expectedSha256);
    void Finish(const UnpackResult& result);

    std::unique_ptr<ProcessRunner> m_runner;
    FinishedCallback m_onFinished;
    std::thread m_checker;
    std::atomic<bool> m_stop{false};
};
