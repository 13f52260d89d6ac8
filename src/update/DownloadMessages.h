#pragma once
// The notices the download engine gives its window. ERROR, PROGRESS and FINISHED carry a
// DownloadNotice by value (CMessageTarget::PostValue; PayloadOf gives it while the handler
// runs).
//   WM_DOWNLOAD_ERROR     wParam 0; the notice's error holds one of the texts below
//   WM_DOWNLOAD_PROGRESS  wParam: the job's percent; the notice: the job, the bytes this
//                         chunk adds, and the queue's bytes received and expected
//   WM_DOWNLOAD_FINISHED  wParam 0; the notice: the job, its end state, address and save
//                         path (sent: the worker waits)
//   WM_DOWNLOAD_ALLDONE   wParam: kind of the last done job (4 when none), lParam: 1 when
//                         every job is done, else 0 (no notice value)
// A sent notice is handled before posted ones still waiting, so the PROGRESS of a job's
// last chunk comes right after its FINISHED (it travels with it). The queue's byte counts
// arrive in the order they are counted, whichever worker counted them.

#include <cstdint>
#include <optional>

#include <QString>

#include "framework/Messages.h"
#include "update/DigestRecord.h"
#include "update/DownloadJob.h"

constexpr UINT WM_DOWNLOAD_ERROR = 0x4BD;
constexpr UINT WM_DOWNLOAD_PROGRESS = 0x4CC;
constexpr UINT WM_DOWNLOAD_FINISHED = 0x4DD;
constexpr UINT WM_DOWNLOAD_ALLDONE = 0x4FF;

inline const QString kErrorParseUrl = QStringLiteral("调用ParseUrl()失败!");
inline const QString kErrorInternetOpen = QStringLiteral("调用InternetOpen()失败!");
inline const QString kErrorInternetReadFile = QStringLiteral("调用InternetReadFile()失败!");
inline const QString kErrorWriteFile = QStringLiteral("调用WriteFile()失败!");

// What a download notice tells its window, as values of the moment it was made.
struct DownloadNotice {
    int index = -1; // the job's place in the queue
    int kind = 0;
    bool signature = false; // the job is the update list's signature
    int state = JOB_PENDING;
    int percent = 0;
    // PROGRESS: the bytes this notice adds to the job's count, never negative: bytes
    // received again after a file had to start over are not counted twice, and the bytes
    // a continued file already held are counted by a notice at the job's start. They add
    // up to the file's size.
    std::int64_t bytes = 0;
    std::int64_t network = 0; // PROGRESS: the bytes that came over the network for it
    // PROGRESS: the change in the bytes the job must receive again before its count rises
    // (what a file had held before it started over); what is left is the total less the
    // counted bytes plus these.
    std::int64_t again = 0;
    std::int64_t received = 0; // PROGRESS: the queue's bytes since Start
    std::int64_t total = 0;    // PROGRESS: the queue's expected bytes
    QString url;               // FINISHED
    QString savePath;          // FINISHED
    QString source;            // FINISHED: the address of the job's last attempt
    // FINISHED, done: the placed file's identity and the digests worked out as it arrived.
    std::optional<RememberedFile> placed;
    QString error;             // ERROR
};

template <>
struct MessagePayload<WM_DOWNLOAD_ERROR> {
    using Type = DownloadNotice;
};
template <>
struct MessagePayload<WM_DOWNLOAD_PROGRESS> {
    using Type = DownloadNotice;
};
template <>
struct MessagePayload<WM_DOWNLOAD_FINISHED> {
    using Type = DownloadNotice;
};
