#include "update/DownloadManager.h"

#include <algorithm>

#include "framework/MessageTarget.h"
#include "update/CDownloadThread.h"
#include "update/DownloadMessages.h"

DownloadManager::DownloadManager(CMessageTarget* notifyWindow) : m_notifyWindow(notifyWindow) {}

DownloadManager::~DownloadManager()
{
    StopAndWait();
    m_stoppedWorkers.clear(); // each waits for its thread, which a stop has released
}

int DownloadManager::AddJob(const DownloadTask& task)
{
    if (m_started)
        return 0;
    auto job = std::make_shared<DownloadJob>();
    job->url = task.url;
    job->savePath = task.savePath;
    job->size = task.size;
    job->listedSize = task.size;
    job->md5 = task.md5;
    job->sha256 = task.sha256;
    job->mirrors = task.mirrors;
    job->chunks = task.chunks;
    job->kind = task.kind;
    job->signature = task.signature;
    std::lock_guard lock(m_lock);
    job->index = static_cast<int>(m_jobs.size());
    m_jobs.push_back(std::move(job));
    return m_jobs.back()->index;
}

void DownloadManager::Start()
{
    if (m_started)
        return;
    m_stoppedWorkers.clear(); // workers an earlier RequestStop let go end first
    m_started = true;
    {
        std::lock_guard lock(m_noticeLock);
        m_noticesOpen = true;
    }
    int count = 0;
    std::int64_t total = 0;
    {
        std::lock_guard lock(m_lock);
        for (const auto& job : m_jobs)
            total = AddSize(total, job->size);
        count = static_cast<int>(m_jobs.size());
    }
    {
        std::lock_guard lock(m_totalsLock);
        m_totalBytes = total;
    }
    for (int i = 0; i < std::min(count, kMaxWorkers); ++i) {
        if (m_workers[i]) {
            m_workers[i]->RequestStop();
            m_workers[i]->Join();
            m_workers[i].reset();
        }
        m_workers[i] = std::make_unique<CDownloadThread>(static_cast<DownloadQueue*>(this));
        m_workers[i]->Resume();
    }
}

void DownloadManager::CloseNotices(bool wait)
{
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
        if (wait)
            m_notifyWindow->PumpSentMessages();
        for (const auto& ticket : sends)
            m_notifyWindow->ReleaseSend(ticket);
    }
}

void DownloadManager::RequestStop()
{
    if (!m_started)
        return;
    CloseNotices(false);
    for (auto& worker : m_workers) {
        if (worker)
            m_stoppedWorkers.push_back(std::move(worker)); // it ends on its own, silently
    }
    EndPhase();
}

void DownloadManager::StopAndWait()
{
    if (!m_started)
        return;
    CloseNotices(true);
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
    EndPhase();
}

void DownloadManager::EndPhase()
{
    Clear();
    {
        std::lock_guard lock(m_totalsLock);
        m_totalBytes = 0;
        m_receivedBytes = 0;
    }
    m_started = false;
}

void DownloadManager::Clear()
{
    std::lock_guard lock(m_lock);
    m_jobs.clear();
    m_takeCursor = 0;
    m_settledCursor = 0;
}

DownloadManager::JobPtr DownloadManager::TakeJob(const std::function<bool(const DownloadJob* job)>& take)
{
    std::lock_guard lock(m_lock);
    // States only move forward, so no job before the cursor is pending any more.
    JobPtr job;
    for (; m_takeCursor < m_jobs.size(); ++m_takeCursor) {
        if (m_jobs[m_takeCursor]->state.load() == JOB_PENDING) {
            job = m_jobs[m_takeCursor];
            break;
        }
    }
    if (!take(job.get()))
        return nullptr;
    if (job)
        job->state = JOB_RUNNING;
    return job;
}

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
    PostAllDone(static_cast<WPARAM>(lastDoneKind), done == count ? 1 : 0);
}

void DownloadManager::PostNotice(UINT message, WPARAM wParam, DownloadNotice notice, bool wake)
{
    std::lock_guard lock(m_noticeLock);
    if (m_noticesOpen && m_notifyWindow)
        m_notifyWindow->PostValue(message, wParam, std::move(notice), wake);
}

void DownloadManager::PostAllDone(WPARAM kind, LPARAM allDone)
{
    std::lock_guard lock(m_noticeLock);
    if (m_noticesOpen && m_notifyWindow)
        m_notifyWindow->PostMessage(WM_DOWNLOAD_ALLDONE, kind, allDone);
}

void DownloadManager::SendFinished(DownloadNotice notice)
{
    CMessageTarget::SendTicket ticket;
    {
        // Queued under the gate's lock, so a stop either finds the send to release or the
        // gate already closed.
        std::lock_guard lock(m_noticeLock);
        if (!m_noticesOpen || !m_notifyWindow)
            return;
        ticket = m_notifyWindow->BeginSendValue(WM_DOWNLOAD_FINISHED, 0, std::move(notice));
        if (!ticket)
            return;
        m_openSends.push_back(ticket);
    }
    m_notifyWindow->WaitSend(ticket);
    std::lock_guard lock(m_noticeLock);
    m_openSends.erase(std::find(m_openSends.begin(), m_openSends.end(), ticket));
}

void DownloadManager::PostProgress(DownloadNotice notice, bool wake)
{
    const std::int64_t written = notice.bytes;
    // Under one lock, so the window sees the counts rise in the order they are counted even
    // when both workers count at once: the last notice always carries the final count.
    std::lock_guard lock(m_totalsLock);
    m_receivedBytes += written;
    notice.received = m_receivedBytes;
    notice.total = m_totalBytes;
    const auto percent = static_cast<WPARAM>(notice.percent);
    PostNotice(WM_DOWNLOAD_PROGRESS, percent, std::move(notice), wake);
}

int DownloadManager::JobCount()
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_jobs.size());
}

int DownloadManager::WorkerCount() const
{
    return static_cast<int>(
        std::count_if(m_workers.begin(), m_workers.end(), [](const auto& w) { return w != nullptr; }));
}
