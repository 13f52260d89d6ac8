/*
 * Builds the notices of a job's state and progress for the window; NoteProgress posts what changed
 * since the last call and stores the new totals in the job for the next.
 */
#include "update/JobNotices.h"

#include <algorithm>
#include <utility>

#include "update/DownloadQueue.h"

DownloadNotice NoticeFor(const DownloadJob& job)
{
    DownloadNotice notice;
    notice.index = job.index;
    notice.kind = job.kind;
    notice.state = job.state.load();
    notice.signature = job.signature;
    return notice;
}

void NoteProgress(DownloadQueue& queue, DownloadJob& job, std::int64_t network, bool wake)
{
    const std::int64_t held = job.received + job.ahead;
    const std::int64_t counted = std::max(job.counted, held);
    if (queue.NotifyWindow()) {
        DownloadNotice notice = NoticeFor(job);
        notice.bytes = counted - job.counted;
        notice.network = network;
        // The change in bytes to be received again: falling back from 100 to 30 gives 70, and
        // reaching 60 next gives -30, while counted stays at 100.
        notice.again = (counted - held) - (job.counted - job.receivedAtNotice);
        if (job.size > 0)
            notice.percent =
                static_cast<int>(static_cast<double>(counted) / static_cast<double>(job.size) * 100.0);
        // A file's last chunk rides on the wake-up of WM_DOWNLOAD_FINISHED, which
        // follows at once.
        queue.PostProgress(std::move(notice), wake);
    }
    job.counted = counted;
    job.receivedAtNotice = held;
}
