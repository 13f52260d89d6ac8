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

#include "framework/MessageTarget.h"
#include "update/DownloadJob.h"
#include "update/DownloadTask.h"

class CDownloadThread;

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

    // Stops the phase and empties the queue. From the moment it is called, no notice of
    // this queue reaches the window; a running job is abandoned without notice. With the
    // infinite wait it waits for the workers, handling their sends meanwhile, so a worker
    // delivering WM_DOWNLOAD_FINISHED never blocks it; a worker whose FINISHED the caller
    // is handling right now (a stop from inside that handler) is let go. With a wait of 0
    // it returns at once: the workers end on their own within about a second, and the
    // next Start or the destructor waits for them.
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
    // Workers: every notice goes through these, so none reaches the window once a Stop
    // has begun. PostNotice queues it (with wake false it waits for the next wake-up, see
    // DownloadMessages.h); SendFinished delivers WM_DOWNLOAD_FINISHED and waits until the
    // window handled it or a Stop let the worker go.
    void PostNotice(UINT message, WPARAM wParam, LPARAM lParam, bool wake = true);
    void SendFinished(DownloadJob& job);
    // Workers: counts a chunk's bytes and gives the window WM_DOWNLOAD_TOTALS.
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
    std::size_t m_takeCursor = 0;                        // first job that may still be pending
    std::size_t m_settledCursor = 0;                     // first job that may still be pending or running
    std::array<std::unique_ptr<CDownloadThread>, kMaxWorkers> m_workers;
    std::vector<std::unique_ptr<CDownloadThread>> m_stoppedWorkers; // left to end by Stop(0)
    bool m_started = false;

    std::mutex m_noticeLock; // opening, closing and passing the notice gate are one step
    bool m_noticesOpen = false;
    std::vector<CMessageTarget::SendTicket> m_openSends; // FINISHED sends waited on
};
