#pragma once
// The download queue: jobs in order, fetched by at most two worker threads, with notices
// (DownloadMessages.h) to one window. Operations are for the window's thread, except
// TakeJob, Lock and CheckAllDone, which the workers use.
//
// Every job of a plan is queued (no fixed limit). Notices carry values, so a job lives
// only while the queue or the worker fetching it holds it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/MessageTarget.h"
#include "update/BandwidthCap.h"
#include "update/DownloadJob.h"
#include "update/DownloadMessages.h"
#include "update/DownloadTask.h"
#include "update/MirrorPool.h"

class CDownloadThread;

class DownloadManager {
public:
    static constexpr int kMaxWorkers = 2;
    using JobPtr = std::shared_ptr<DownloadJob>;

    // notifyWindow may be null: then nothing is posted or sent. It must outlive the queue.
    explicit DownloadManager(CMessageTarget* notifyWindow);
    ~DownloadManager(); // StopAndWait, and waits for workers RequestStop let go
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Queues a copy of the task; gives its index, or 0 without queueing while started.
    int AddJob(const DownloadTask& task);

    // Adds up the sizes and starts min(jobs, 2) workers. Nothing when already started.
    void Start();

    // Both end the phase and empty the queue; nothing when not started. From the moment
    // either is called, no notice of this queue reaches the window, and a running job is
    // abandoned without notice; a worker whose WM_DOWNLOAD_FINISHED the caller is handling
    // right now (a stop from inside that handler) is let go.
    // RequestStop asks the workers to end and returns at once: they end on their own
    // within about a second, and the next Start or the destructor waits for them.
    void RequestStop();
    // StopAndWait waits for the workers, handling their sends meanwhile, so a worker
    // delivering WM_DOWNLOAD_FINISHED never blocks it.
    void StopAndWait();

    // Drops every job from the queue; a worker still busy with one keeps it until it ends.
    void Clear();

    // Workers: the first pending job in queue order, or null. The caller holds Lock().
    // A failed job is not taken again: its failure has been reported once.
    JobPtr TakeJob();
    std::unique_lock<std::mutex> Lock();
    // Workers: posts WM_DOWNLOAD_ALLDONE once no job is pending or running.
    void CheckAllDone();

    // The most bytes per second all workers together receive (0: no cap); any thread, at
    // any time.
    void SetMaxRate(std::int64_t bytesPerSecond) { m_cap.SetRate(bytesPerSecond); }
    // Workers: the cap every body piece is taken from.
    BandwidthCap& Cap() { return m_cap; }

    CMessageTarget* NotifyWindow() const { return m_notifyWindow; }
    // Workers: every notice goes through these, so none reaches the window once a stop
    // has begun. PostNotice queues it (with wake false it waits for the next wake-up, see
    // DownloadMessages.h); SendFinished delivers WM_DOWNLOAD_FINISHED and waits until the
    // window handled it or a stop let the worker go.
    void PostNotice(UINT message, WPARAM wParam, DownloadNotice notice, bool wake = true);
    void PostAllDone(WPARAM kind, LPARAM allDone);
    void SendFinished(DownloadNotice notice);
    // Workers: counts the bytes the notice adds and gives the window its progress notice
    // with the queue's counts; wake as for PostNotice.
    void PostProgress(DownloadNotice notice, bool wake);
    bool IsStarted() const { return m_started; }
    // Workers: how the servers have served; kept for the queue's life, i.e. the whole run.
    MirrorPool& Mirrors() { return m_mirrors; }
    int JobCount();
    int WorkerCount() const;

private:
    // The gate and the workers: closes the gate, lets waiting sends go (after handling
    // those that can be when wait is set), and asks every worker to stop.
    void CloseNotices(bool wait);
    void EndPhase();

    CMessageTarget* const m_notifyWindow;
    std::int64_t m_totalBytes = 0;    // under m_totalsLock once started
    std::int64_t m_receivedBytes = 0; // under m_totalsLock
    std::mutex m_totalsLock;          // counting and queueing a progress notice are one step
    std::mutex m_lock;
    std::vector<JobPtr> m_jobs;       // the queue, in order
    std::size_t m_takeCursor = 0;     // first job that may still be pending
    std::size_t m_settledCursor = 0;  // first job that may still be pending or running
    std::array<std::unique_ptr<CDownloadThread>, kMaxWorkers> m_workers;
    std::vector<std::unique_ptr<CDownloadThread>> m_stoppedWorkers; // let go by RequestStop
    bool m_started = false;
    BandwidthCap m_cap;
    MirrorPool m_mirrors;

    std::mutex m_noticeLock; // opening, closing and passing the notice gate are one step
    bool m_noticesOpen = false;
    std::vector<CMessageTarget::SendTicket> m_openSends; // FINISHED sends waited on
};
