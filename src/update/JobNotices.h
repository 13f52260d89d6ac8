#pragma once
// The notices a worker gives about a job: the job as it stands, and its progress.

#include <cstdint>

#include "update/DownloadMessages.h"

class DownloadQueue;

// A notice about the job, as it stands.
DownloadNotice NoticeFor(const DownloadJob& job);

// The job's received file has grown by `network` bytes from the network (0: the bytes a
// continued file already held, counted at the job's start): its progress notice. The job
// counts the most its file has held, so counts never go back; what a file that started
// over must receive again is told apart. wake: the notice wakes the window.
void NoteProgress(DownloadQueue& queue, DownloadJob& job, std::int64_t network, bool wake);
