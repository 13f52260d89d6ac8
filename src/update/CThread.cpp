/*
 * Runs the virtual Run on a std::thread, with one mutex and condition variable serving both the
 * stop request and the exit news.
 */
#include "update/CThread.h"

CThread::CThread() = default;

CThread::~CThread()
{
    // Derived members are already gone here, so a class whose Run uses its own must join in its
    // own destructor.
    Join();
}

int CThread::Run() { return -1; }

void CThread::Resume()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Entry(); });
}

void CThread::Entry()
{
    Run();
    std::lock_guard lock(m_mutex);
    m_exited = true;
    m_wake.notify_all();
}

void CThread::RequestStop()
{
    // Under the lock, so a waiter between its test and its sleep cannot miss the wake-up.
    std::lock_guard lock(m_mutex);
    m_stopRequested.store(true, std::memory_order_release);
    m_wake.notify_all();
}

// Timed waits run on the system clock: its wait is the one every sanitizer follows.
bool CThread::WaitForStop(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_wake.wait_until(lock, std::chrono::system_clock::now() + timeout, [this] { return StopRequested(); });
}

bool CThread::WaitForExit(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // A thread never started counts as exited.
    return m_wake.wait_until(lock, std::chrono::system_clock::now() + timeout,
                             [this] { return m_exited || !m_thread.joinable(); });
}

void CThread::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}
