#pragma once
// A worker thread object: created idle, started by Resume, ended by asking it to stop
// and waiting for it. Run is the thread's body; the base body returns -1.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CThread {
public:
    CThread();
    virtual ~CThread(); // waits for the thread; ask it to stop first
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    virtual int Run();

    // Starts the thread; once only.
    void Resume();

    // Asks Run to end; wakes a WaitForStop in progress. Any thread.
    void RequestStop();
    bool StopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }

    // Waits until Run has returned or the time is up; true when it has returned.
    bool WaitForExit(std::chrono::milliseconds timeout);
    // Joins a thread whose Run has returned, or waits for it.
    void Join();

protected:
    // Sleeps for the time unless a stop is requested; true when a stop is requested.
    bool WaitForStop(std::chrono::milliseconds timeout);
    // The stop request as a flag, for work that checks it as it goes.
    const std::atomic<bool>& StopFlag() const { return m_stopRequested; }

private:
    void Entry();

    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_exited{false};
};
