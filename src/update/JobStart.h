#pragma once
// How a worker starts on a job: the job's save path taken for it, its received file
// prepared, and the request of an attempt made.

#include <atomic>
#include <cstdint>
#include <memory>

#include <QByteArray>

#include "platform/HttpConnection.h"
#include "update/DownloadUrl.h"

class SavePathClaim;
struct DownloadJob;

// Takes the job's save path for it into `claim` (waiting while another job has it), or
// moves `taken` there when it is the claim of that path; false when a stop came first.
// Marks the job joined when the other job placed the same file. The update list needs none.
bool ClaimSavePath(DownloadJob& job, std::unique_ptr<SavePathClaim>& taken,
                   std::unique_ptr<SavePathClaim>& claim, const std::atomic<bool>& stop);

// Gives a job other than the update list its received file, continuing one of an earlier
// run when it matches (once per job).
void PrepareFile(DownloadJob& job);

// The request of an attempt at the address split into parts/path, under the queue's rate
// cap `rate` (0: none). A received file that can be continued is asked for from its end,
// if still the same: from is that byte, else 0.
platform::HttpGetRequest RequestFor(DownloadJob& job, const ParsedUrl& parts, const QByteArray& path,
                                    std::int64_t rate, const std::atomic<bool>& stop, std::int64_t& from);
