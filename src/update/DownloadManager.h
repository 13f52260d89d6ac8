#pragma once
// The download queue: jobs in order, fetched by at most two worker threads, with notices
// (DownloadMessages.h) to one window. Its public operations are for the window's thread;
// the workers reach the queue only through DownloadQueue, which it gives them.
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
#include "update/DownloadQueue.h"
#include "update/DownloadTask.h"
#include "update/MirrorPool.h"

class CDownloadThread;

class DownloadManager final : private DownloadQueue {
public:
    static constexpr int kMaxWorkers = 2;
    using JobPtr = DownloadQueue::JobPtr;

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
    void Clear() override;

    // The most bytes per second all workers together receive (0: no cap); any thread, at
    // any time.
    void SetMaxRate(std::int64_t bytesPerSecond) { m_cap.SetRate(bytesPerSecond); }

    bool IsStarted() const { return m_started; }
    int JobCount();
    int WorkerCount() const;

private:
    // The workers' side (DownloadQueue.h).
    JobPtr TakeJob(const std::function<bool(const DownloadJob* job)>& take) override;
    void CheckAllDone() override;
    BandwidthCap& Cap() override { return m_cap; }
    MirrorPool& Mirrors() override { return m_mirrors; }
    CMessageTarget* NotifyWindow() const override { return m_notifyWindow; }
    void PostNotice(UINT message, WPARAM wParam, DownloadNotice notice, bool wake = true) override;
    void SendFinished(DownloadNotice notice) override;
    void PostProgress(DownloadNotice notice, bool wake) override;
    void PostAllDone(WPARAM kind, LPARAM allDone);

    // The gate and the workers: closes the gate, lets waiting sends go (after handling
    // those that can be when wait is set), and asks every worker to stop.
    void CloseNotices(bool wait);
    void EndPhase();

    // Lock order: m_totalsLock before m_noticeLock, and m_noticeLock before the window's
    // own message lock (a notice is queued while the gate is held). m_lock is taken alone,
    // or before a save path's claim (TakeJob runs the worker's take under it); it is never
    // held with m_totalsLock or m_noticeLock. The cap and the server pool lock only
    // themselves, under none of these.
    CMessageTarget* const m_notifyWindow;
    std::int64_t m_totalBytes = 0;    // under m_totalsLock once started
    std::int64_t m_receivedBytes = 0; // under m_totalsLock
    std::mutex m_totalsLock;          // counting and queueing a progress notice are one step
    std::mutex m_lock;                // the queue and its cursors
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
