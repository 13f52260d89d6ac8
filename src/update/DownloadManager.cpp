#include "update/DownloadManager.h"

#include <algorithm>

#include "framework/MessageTarget.h"
#include "update/CDownloadThread.h"
#include "update/DownloadMessages.h"

DownloadManager::DownloadManager(CMessageTarget* notifyWindow) : m_notifyWindow(notifyWindow) {}

DownloadManager::~DownloadManager()
{
    Stop(kInfinite);
}

int DownloadManager::AddJob(const DownloadTask& task)
{
    if (m_started)
        return 0;
    auto job = std::make_unique<DownloadJob>();
    job->url = task.url;
    job->savePath = task.savePath;
    job->size = task.size;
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
    m_started = true;
    int count = 0;
    {
        std::lock_guard lock(m_lock);
        for (const auto& job : m_jobs)
            m_totalBytes += job->size.load();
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
    // Without forced thread termination a worker cannot be ended from outside; it ends on
    // its own soon after the request (transfers check it continuously), so a wait of 0
    // waits for that too instead of leaving a thread behind that still names this queue.
    (void)waitMs;
    if (!m_started)
        return;
    for (auto& worker : m_workers) {
        if (worker)
            worker->RequestStop();
    }
    for (auto& worker : m_workers) {
        if (!worker)
            continue;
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
    if (m_notifyWindow)
        m_notifyWindow->PostMessage(WM_DOWNLOAD_ALLDONE, static_cast<WPARAM>(lastDoneKind), done == count ? 1 : 0);
}

void DownloadManager::AddReceived(std::int64_t bytes, bool wake)
{
    // Under one lock, so the window sees the totals rise in the order they are counted even
    // when both workers count at once: the last notice always carries the final count.
    std::lock_guard lock(m_totalsLock);
    const std::int64_t received = m_receivedBytes.fetch_add(bytes) + bytes;
    if (!m_notifyWindow)
        return;
    const auto post = wake ? &CMessageTarget::PostMessage : &CMessageTarget::QueueMessage;
    (m_notifyWindow->*post)(WM_DOWNLOAD_TOTALS, static_cast<WPARAM>(received), static_cast<LPARAM>(m_totalBytes.load()));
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
    return static_cast<int>(std::count_if(m_workers.begin(), m_workers.end(), [](const auto& w) { return w != nullptr; }));
}
