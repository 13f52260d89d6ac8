#include "update/DownloadManager.h"

#include <algorithm>

#include "framework/MessageTarget.h"
#include "update/CDownloadThread.h"
#include "update/DownloadMessages.h"

DownloadManager::DownloadManager(CMessageTarget* notifyWindow) : m_notifyWindow(notifyWindow) {}

DownloadManager::~DownloadManager()
{
    Stop(kInfinite);
    m_stoppedWorkers.clear(); // each waits for its thread, which a stop has released
}

int DownloadManager::AddJob(const DownloadTask& task)
{
    if (m_started)
        return 0;
    auto job = std::make_unique<DownloadJob>();
    job->url = task.url;
    job->savePath = task.savePath;
    job->size = task.size;
    job->listedSize = task.size;
    job->kind = task.kind;
    std::lock_guard lock(m_lock);
    job->index = static_cast<int>(m_jobs.size());
    m_jobs.push_back(std::move(job));
    return m_jobs.back()->index;
}

void DownloadManager::Start()
{
    if (m_started)
        return;
    m_stoppedWorkers.clear(); // workers an earlier Stop(0) left to end on their own
    m_started = true;
    {
        std::lock_guard lock(m_noticeLock);
        m_noticesOpen = true;
    }
    int count = 0;
    {
        std::lock_guard lock(m_lock);
        std::int64_t total = m_totalBytes.load();
        for (const auto& job : m_jobs)
            total = AddSize(total, job->size.load());
        m_totalBytes = total;
        count = static_cast<int>(m_jobs.size());
    }
    for (int i = 0; i < std::min(count, kMaxWorkers); ++i) {
        if (m_workers[i]) {
            m_workers[i]->RequestStop();
            m_workers[i]->Join();
            m_workers[i].reset();
        }
        m_workers[i] = std::make_unique<CDownloadThread>(this);
        m_workers[i]->Resume();
    }
}

void DownloadManager::Stop(unsigned waitMs)
{
    if (!m_started)
        return;
    std::vector<CMessageTarget::SendTicket> sends;
    {
        std::lock_guard lock(m_noticeLock);
        m_noticesOpen = false; // nothing of this phase reaches the window from here on
        sends = m_openSends;
    }
    for (auto& worker : m_workers) {
        if (worker)
            worker->RequestStop();
    }
    if (m_notifyWindow) {
        // With a wait, a FINISHED that waits for its turn is handled now; then whatever is
        // still waited on can only be a handler running beneath this call, which cannot
        // return before it: its worker is let go. Without a wait, all are let go.
        if (waitMs != 0)
            m_notifyWindow->PumpSentMessages();
        for (const auto& ticket : sends)
            m_notifyWindow->ReleaseSend(ticket);
    }
    for (auto& worker : m_workers) {
        if (!worker)
            continue;
        if (waitMs == 0) {
            m_stoppedWorkers.push_back(std::move(worker)); // it ends on its own, silently
            continue;
        }
        while (!worker->WaitForExit(std::chrono::milliseconds(2))) {
            if (m_notifyWindow)
                m_notifyWindow->PumpSentMessages();
        }
        worker->Join();
        worker.reset();
    }
    Clear();
    m_totalBytes = 0;
    m_receivedBytes = 0;
    m_started = false;
}

void DownloadManager::Clear()
{
    std::lock_guard lock(m_lock);
    for (auto& job : m_jobs)
        m_retired.push_back(std::move(job));
    m_jobs.clear();
    m_takeCursor = 0;
    m_settledCursor = 0;
}

DownloadJob* DownloadManager::TakeJob()
{
    // States only move forward, so no job before the cursor is pending any more.
    for (; m_takeCursor < m_jobs.size(); ++m_takeCursor) {
        if (m_jobs[m_takeCursor]->state.load() == JOB_PENDING)
            return m_jobs[m_takeCursor].get();
    }
    return nullptr;
}

std::unique_lock<std::mutex> DownloadManager::Lock() { return std::unique_lock(m_lock); }

void DownloadManager::CheckAllDone()
{
    int lastDoneKind = 4;
    int done = 0;
    int count = 0;
    {
        std::lock_guard lock(m_lock);
        // Every job before the cursor has ended; the whole queue is read once all have.
        for (; m_settledCursor < m_jobs.size(); ++m_settledCursor) {
            const int state = m_jobs[m_settledCursor]->state.load();
            if (state == JOB_PENDING || state == JOB_RUNNING)
                return;
        }
        for (const auto& job : m_jobs) {
            if (job->state.load() == JOB_DONE) {
                ++done;
                lastDoneKind = job->kind;
            }
        }
        count = static_cast<int>(m_jobs.size());
    }
    PostNotice(WM_DOWNLOAD_ALLDONE, static_cast<WPARAM>(lastDoneKind), done == count ? 1 : 0);
}

void DownloadManager::PostNotice(UINT message, WPARAM wParam, LPARAM lParam, bool wake)
{
    std::lock_guard lock(m_noticeLock);
    if (!m_noticesOpen || !m_notifyWindow)
        return;
    if (wake)
        m_notifyWindow->PostMessage(message, wParam, lParam);
    else
        m_notifyWindow->QueueMessage(message, wParam, lParam);
}

void DownloadManager::SendFinished(DownloadJob& job)
{
    CMessageTarget::SendTicket ticket;
    {
        // Queued under the gate's lock, so a Stop either finds the send to release or the
        // gate already closed.
        std::lock_guard lock(m_noticeLock);
        if (!m_noticesOpen || !m_notifyWindow)
            return;
        ticket = m_notifyWindow->BeginSend(WM_DOWNLOAD_FINISHED, 0, reinterpret_cast<LPARAM>(&job));
        if (!ticket)
            return;
        m_openSends.push_back(ticket);
    }
    m_notifyWindow->WaitSend(ticket);
    std::lock_guard lock(m_noticeLock);
    m_openSends.erase(std::find(m_openSends.begin(), m_openSends.end(), ticket));
}

void DownloadManager::AddReceived(std::int64_t bytes, bool wake)
{
    // Under one lock, so the window sees the totals rise in the order they are counted even
    // when both workers count at once: the last notice always carries the final count.
    std::lock_guard lock(m_totalsLock);
    const std::int64_t received = m_receivedBytes.fetch_add(bytes) + bytes;
    PostNotice(WM_DOWNLOAD_TOTALS, static_cast<WPARAM>(received), static_cast<LPARAM>(m_totalBytes.load()),
               wake);
}

int DownloadManager::JobCount()
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_jobs.size());
}

DownloadJob* DownloadManager::GetJob(int index)
{
    std::lock_guard lock(m_lock);
    return index >= 0 && index < static_cast<int>(m_jobs.size()) ? m_jobs[index].get() : nullptr;
}

int DownloadManager::WorkerCount() const
{
    return static_cast<int>(
        std::count_if(m_workers.begin(), m_workers.end(), [](const auto& w) { return w != nullptr; }));
}
