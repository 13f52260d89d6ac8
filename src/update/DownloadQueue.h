#pragma once
// What a download worker sees of the queue it serves: taking jobs, reporting them, and the
// run-wide rate cap and server pool. Every operation may be called from any worker at any
// time; the window's side of the queue is DownloadManager.

#include <functional>
#include <memory>

#include "framework/Messages.h"
#include "update/DownloadMessages.h"

class BandwidthCap;
class CMessageTarget;
class MirrorPool;
struct DownloadJob;

class DownloadQueue {
public:
    using JobPtr = std::shared_ptr<DownloadJob>;

    // The first pending job in queue order (null when none) is offered to take while the
    // queue's lock is held, so that what goes with taking it (the stop seen, its save
    // path's claim) is one step with it. When take returns true the job is marked running
    // and given back; false leaves the job pending and gives null. A failed job is not
    // offered again: its failure has been reported once.
    virtual JobPtr TakeJob(const std::function<bool(const DownloadJob* job)>& take) = 0;
    // Drops every job from the queue; a worker still busy with one keeps it until it ends.
    virtual void Clear() = 0;
    // Posts WM_DOWNLOAD_ALLDONE once no job is pending or running.
    virtual void CheckAllDone() = 0;

    // The cap every body piece is taken from.
    virtual BandwidthCap& Cap() = 0;
    // How the servers have served; kept for the queue's life, i.e. the whole run.
    virtual MirrorPool& Mirrors() = 0;

    // The window notices go to; null when nothing is posted or sent.
    virtual CMessageTarget* NotifyWindow() const = 0;
    // Every notice goes through these, so none reaches the window once a stop has begun.
    // PostNotice queues it (with wake false it waits for the next wake-up, see
    // DownloadMessages.h); SendFinished delivers WM_DOWNLOAD_FINISHED and waits until the
    // window handled it or a stop let the worker go.
    virtual void PostNotice(UINT message, WPARAM wParam, DownloadNotice notice, bool wake = true) = 0;
    virtual void SendFinished(DownloadNotice notice) = 0;
    // Counts the bytes the notice adds and gives the window its progress notice with the
    // queue's counts; wake as for PostNotice.
    virtual void PostProgress(DownloadNotice notice, bool wake) = 0;

protected:
    ~DownloadQueue() = default;
};
