#pragma once
// The download queue: jobs in order, fetched by at most two worker threads, with notices
// (DownloadMessages.h) to one window. Operations are for the window's thread, except
// TakeJob, Lock and CheckAllDone, which the workers use.
//
// Every job of a plan is queued (no fixed limit). Jobs stay valid for the life of the
// queue, also after Clear, so a notice that names a job can still be read when the window
// handles it later.

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "update/DownloadJob.h"
#include "update/DownloadTask.h"

class CDownloadThread;
class CMessageTarget;

class DownloadManager {
public:
    static constexpr unsigned kInfinite = UINT_MAX;
    static constexpr int kMaxWorkers = 2;

    // notifyWindow may be null: then nothing is posted or sent. It must outlive the queue.
    explicit DownloadManager(CMessageTarget* notifyWindow);
    ~DownloadManager(); // stops the workers
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Queues a copy of the task; gives its index, or 0 without queueing while started.
    int AddJob(const DownloadTask& task);

    // Adds up the sizes and starts min(jobs, 2) workers. Nothing when already started.
    void Start();

    // Asks the workers to stop, waits for them and empties the queue. A running job is
    // abandoned without notice. While waiting, sends from the workers to the window are
    // handled here, so a worker delivering WM_DOWNLOAD_FINISHED never blocks the stop.
    // Workers notice a stop within about a second wherever they are, so the wait is
    // always to their end; waitMs only tells whether the caller could wait (see .cpp).
    void Stop(unsigned waitMs = kInfinite);

    // Drops every job from the queue.
    void Clear();

    // Workers: the first pending job in queue order, or null. The caller holds Lock().
    // A failed job is not taken again: its failure has been reported once.
    DownloadJob* TakeJob();
    std::unique_lock<std::mutex> Lock();
    // Workers: posts WM_DOWNLOAD_ALLDONE once no job is pending or running.
    void CheckAllDone();

    CMessageTarget* NotifyWindow() const { return m_notifyWindow; }
    // Workers: counts a chunk's bytes and gives the window WM_DOWNLOAD_TOTALS; with wake
    // false the notice waits for the next wake-up (see DownloadMessages.h).
    void AddReceived(std::int64_t bytes, bool wake);
    bool IsStarted() const { return m_started; }
    int JobCount();
    DownloadJob* GetJob(int index); // a queued job, or null
    int WorkerCount() const;

private:
    CMessageTarget* const m_notifyWindow;
    std::atomic<std::int64_t> m_totalBytes{0};
    std::atomic<std::int64_t> m_receivedBytes{0};
    std::mutex m_totalsLock; // counting and queueing a totals notice are one step
    std::mutex m_lock;
    std::vector<std::unique_ptr<DownloadJob>> m_jobs;    // the queue, in order
    std::vector<std::unique_ptr<DownloadJob>> m_retired; // cleared jobs notices may name
    std::size_t m_takeCursor = 0;    // first job that may still be pending
    std::size_t m_settledCursor = 0; // first job that may still be pending or running
    std::array<std::unique_ptr<CDownloadThread>, kMaxWorkers> m_workers;
    bool m_started = false;
};
