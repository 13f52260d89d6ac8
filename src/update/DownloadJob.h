#pragma once
// One queued download, owned by the queue and worked on by one worker at a time. Only
// its state is read by others (the queue, under its lock); the window learns everything
// else from the notices, which carry values.

#include <atomic>
#include <cstdint>
#include <memory>

#include <QString>
#include <QStringList>

class ReceivedFile;

enum JobState : int { JOB_PENDING = 0, JOB_RUNNING = 1, JOB_DONE = 2, JOB_FAILED = 3 };

struct DownloadJob {
    QString url;
    QString savePath;
    std::int64_t size = 0;       // the listed size; the announced length once accepted
    std::int64_t listedSize = 0; // the listed size: no answer may announce more
    QString md5;                 // the listed digests (empty: none given)
    QString sha256;
    QStringList mirrors; // the file's other addresses; url comes first in the listing
    QString chunks;      // SHA-256 of the file's chunk index (empty: none listed)
    int kind = 0;
    bool signature = false; // the update list's signature
    int index = 0;
    std::atomic<int> state{JOB_PENDING};
    // The worker's counts: bytes the job's received file holds now, and at the last
    // progress notice; the bytes counted as done (the most the file has held, so counts
    // never go back when a file is received again from its start).
    std::int64_t received = 0;
    std::int64_t receivedAtNotice = 0; // with `ahead`
    std::int64_t counted = 0;
    // Bytes counted as held before they are: a reuse's bytes still to be copied from the
    // old copy, which the window shows as done from the start.
    std::int64_t ahead = 0;
    std::int64_t fetched = 0; // bytes the network brought for the job, all attempts
    bool joined = false;      // another job for the save path placed this very file
    // The worker's file for the job, kept from attempt to attempt (none for the update list).
    std::shared_ptr<ReceivedFile> receivedFile;
};
