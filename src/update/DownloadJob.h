#pragma once
// One queued download, owned by the queue and worked on by one worker at a time. Only
// its state is read by others (the queue, under its lock); the window learns everything
// else from the notices, which carry values.

#include <atomic>
#include <cstdint>

#include <QString>

enum JobState : int { JOB_PENDING = 0, JOB_RUNNING = 1, JOB_DONE = 2, JOB_FAILED = 3 };

struct DownloadJob {
    QString url;
    QString savePath;
    std::int64_t size = 0;       // the listed size; the announced length once accepted
    std::int64_t listedSize = 0; // the listed size: no answer may announce more
    int kind = 0;
    int index = 0;
    std::atomic<int> state{JOB_PENDING};
    // The worker's counts: bytes written by the current attempt, and the count when the
    // last progress notice was made (kept across attempts, so the first notice of a
    // repeat takes back what the failed attempt counted).
    std::int64_t received = 0;
    std::int64_t receivedAtNotice = 0;
};
