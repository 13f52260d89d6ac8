#pragma once
// One queued download. The queue owns it; its address and target never change after
// AddJob, and the counters are written by the worker that fetches it while the window
// reads them when it handles a notice, so each is read and written whole.

#include <atomic>
#include <cstdint>

#include <QString>

enum JobState : int { JOB_PENDING = 0, JOB_RUNNING = 1, JOB_DONE = 2, JOB_FAILED = 3 };

struct DownloadJob {
    QString url;
    QString savePath;
    std::atomic<std::int64_t> size{0}; // the listed size; the announced length once accepted
    std::int64_t listedSize = 0;       // the listed size: no answer may announce more
    int kind = 0;
    int index = 0;
    std::atomic<int> state{JOB_PENDING};
    std::atomic<std::int64_t> received{0};         // bytes written by the current attempt
    std::atomic<std::int64_t> receivedAtNotice{0}; // received when the last notice was made
    std::atomic<std::int64_t> lastChunk{0};        // bytes the last progress notice adds
    std::atomic<std::int64_t> unreported{0};       // sum of lastChunk not yet taken

    // The bytes the progress notices so far add, less what earlier calls took: exact
    // however late a notice is handled, where lastChunk may already name a later chunk.
    // A repeated attempt takes back what the failed one counted, so it can be negative.
    std::int64_t TakeUnreportedBytes() { return unreported.exchange(0); }
};
