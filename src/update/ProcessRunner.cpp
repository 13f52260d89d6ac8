/*
 * Runs a program and reports its exit from a polling thread. m_stop is never cleared, so an object
 * serves for one Start only.
 */
#include "update/ProcessRunner.h"

#include <chrono>

ProcessRunner::ProcessRunner() = default;

ProcessRunner::~ProcessRunner() { Close(); }

bool ProcessRunner::Start(const QString& commandLine, const QString& folder, ExitCallback onExit, int& error)
{
    m_onExit = std::move(onExit);
    m_process = platform::WatchedProcess::Start(commandLine.toStdU16String(), folder.toStdU16String(), error);
    if (!m_process)
        return false;
    m_watcher = std::thread([this] { Watch(); });
    return true;
}

void ProcessRunner::Watch()
{
    platform::ProcessExit exit;
    while (!m_process->Poll(exit)) {
        if (m_stop)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Checked again because a stop may have come during the last Poll.
    if (!m_stop && m_onExit)
        m_onExit(exit);
}

void ProcessRunner::End()
{
    m_stop = true;
    // The watcher is joined before Terminate, so the forced end is not reported through onExit.
    if (m_watcher.joinable())
        m_watcher.join();
    if (m_process)
        m_process->Terminate();
    Close();
}

void ProcessRunner::Close()
{
    m_stop = true;
    if (m_watcher.joinable())
        m_watcher.join();
    // Released only after the join, since Watch uses both members without a lock.
    m_process.reset();
    m_onExit = nullptr;
}
