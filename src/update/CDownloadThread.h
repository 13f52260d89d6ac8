#pragma once
// A download worker: takes jobs from its queue one at a time and fetches each with up to
// six attempts in a row that bring the file no further than it has been (by a chunk), and
// at most 30 attempts or three times its size in all, paced by RetryPacing, reporting to the
// queue's window. A file is received beside its save path and continued from where an
// attempt or run stopped (ReceivedFile). It keeps one connection for all its jobs, and
// polls the queue every 25 ms only while it finds nothing to do.
// While it waits for the window to handle a finished job, the next job's request is
// already with the server.
// The parts beside it: JobStart (save path, received file, request), JobAttempts (the
// attempts and where each goes), BodySink with FileSink and ListSink (an answer received
// and judged, AnswerCheck its headers' check).

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/HttpConnection.h"
#include "update/AttemptVerdict.h"
#include "update/CThread.h"
#include "update/DownloadUrl.h"

class BodySink;
class DownloadQueue;
class SavePathClaim;
struct DownloadJob;

class CDownloadThread : public CThread {
public:
    static constexpr int kAttempts = 6;
    // However a job moves on, it ends after this many attempts, or once the network has
    // brought this many times its listed size.
    static constexpr int kMostAttempts = 30;
    static constexpr std::int64_t kMostFetched = 3;
    static constexpr std::size_t kChunkSize = 65536;

    explicit CDownloadThread(DownloadQueue* queue);
    ~CDownloadThread() override;

    int Run() override;

    // Fetches one job with all its attempts and leaves it done or failed; sends
    // WM_DOWNLOAD_FINISHED unless a stop abandoned it.
    void Download(DownloadJob& job);

    static bool ParseUrl(const QString& url, ParsedUrl& parts) { return ParseDownloadUrl(url, parts); }
    // Takes bytes from the queue's rate cap and waits as long as the cap asks; false when a
    // stop was requested meanwhile.
    bool WaitForRate(std::size_t bytes);

private:
    using Verdict = AttemptVerdict;

    // One attempt at the job's address `at` (0: its url, then its mirrors): the request is
    // sent (or was sent ahead by BeginNextJob), then the answer is received into the job's
    // file and judged.
    Verdict Attempt(DownloadJob& job, int attempt, int at);
    // All the attempts of a job, paced, until it is done, given up or abandoned.
    // source: the address of the last attempt.
    Verdict Attempts(DownloadJob& job, QString& source);
    // Sends the request to the job's address `at`; null when the connection cannot be used.
    std::unique_ptr<BodySink> BeginAttempt(DownloadJob& job, int at, const ParsedUrl& parts,
                                           const QByteArray& path);
    // After a job is done, before its WM_DOWNLOAD_FINISHED: takes the next job and sends
    // the request of its first attempt, so the server answers while the window handles
    // the notice. Nothing arrives in the job's file before that notice is handled.
    void BeginNextJob();
    // Under the queue's lock: the first pending job, now running, or null; its save path is
    // claimed for it (m_nextClaim) unless another job holds it.
    std::shared_ptr<DownloadJob> TakeNextJob();
    // Splits one of the job's addresses and encodes its request path; false when it cannot
    // be split.
    static bool SplitAddress(const QString& address, ParsedUrl& parts, QByteArray& path);
    void PostError(const DownloadJob& job, const QString& text);

    DownloadQueue* m_queue;
    std::shared_ptr<DownloadJob> m_current;
    std::shared_ptr<DownloadJob> m_next; // taken by BeginNextJob, fetched next
    platform::HttpConnection m_http;
    std::unique_ptr<BodySink> m_begun;          // the begun first attempt of m_next, if any
    std::unique_ptr<SavePathClaim> m_nextClaim; // the save path of the job last taken, if free
    std::unique_ptr<char[]> m_chunk;            // one chunk of a body, buffered until it is whole
    QString m_connectedTo; // with mirrors: the server of the last attempt, if it kept the connection
};
