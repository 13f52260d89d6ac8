#pragma once
// A download worker: takes jobs from its queue one at a time and fetches each with up to
// six attempts in a row that bring the file no further than it has been (by a chunk), and
// at most 30 attempts or three times its size in all, paced by RetryPacing, reporting to the
// queue's window. A file is received beside its save path and continued from where an
// attempt or run stopped (ReceivedFile). It keeps one connection for all its jobs, and
// polls the queue every 25 ms only while it finds nothing to do.
// While it waits for the window to handle a finished job, the next job's request is
// already with the server.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/HttpConnection.h"
#include "update/CThread.h"
#include "update/DownloadUrl.h"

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
    // A numeric fact about the last response (status code, content length).
    bool QueryInfoNumber(platform::HttpInfo what, std::int64_t& value) const;
    // Takes bytes from the queue's rate cap and waits as long as the cap asks; false when a
    // stop was requested meanwhile.
    bool WaitForRate(std::size_t bytes);

private:
    class FileSink;
    // How an attempt ended, with the error notices it gives (in order).
    struct Verdict {
        enum Kind {
            Done,      // the file is whole
            Retry,     // failed; worth another attempt
            GiveUp,    // failed; another attempt cannot do better
            Abandoned, // a stop came: no further attempt, no notice
        };
        Kind kind = Retry;
        QStringList reasons;
        int status = 0;               // the answer's status; 0 when none came
        bool transportFailed = false; // the connection failed, broke or went idle
        std::optional<std::int64_t> retryAfter{};
        // For the mirror pool: how the attempt's server did.
        enum Server {
            Unjudged,   // nothing to hold against it (a stop, or a fault of ours)
            Served,     // the whole file came
            Failing,    // refused, broken, silent, too slow by the low-speed rule
            WrongBytes, // the file it helped fill did not match the digests
            Slower,     // given up for a far faster server of the file's
        };
        Server server = Failing;
        bool wholeFromStart = false;  // the attempt asked for the file from its first byte
        bool wroteAny = false;
        std::int64_t bytes = 0;       // what it brought, over
        std::chrono::microseconds took{0};
    };

    // One attempt at the job's address `at` (0: its url, then its mirrors): the request is
    // sent (or was sent ahead by BeginNextJob), then the answer is received into the job's
    // file and judged.
    Verdict Attempt(DownloadJob& job, int attempt, int at);
    // All the attempts of a job, paced, until it is done, given up or abandoned.
    // source: the address of the last attempt.
    Verdict Attempts(DownloadJob& job, QString& source);
    // Takes the job's save path for it (waiting while another job has it); false when a
    // stop came first. Marks the job joined when the other job placed the same file.
    bool ClaimSavePath(DownloadJob& job, std::unique_ptr<SavePathClaim>& claim);
    // Sends the request to the job's address `at`; null when the connection cannot be used.
    std::unique_ptr<FileSink> BeginAttempt(DownloadJob& job, int at, const ParsedUrl& parts, const QByteArray& path);
    // Tells the queue's mirror pool how the attempt at addresses[at] went; fed: the
    // addresses whose bytes the job's received file holds.
    void Report(const Verdict& verdict, const QStringList& addresses, int at, std::vector<int>& fed);
    // After a job is done, before its WM_DOWNLOAD_FINISHED: takes the next job and sends
    // the request of its first attempt, so the server answers while the window handles
    // the notice. Nothing arrives in the job's file before that notice is handled.
    void BeginNextJob();
    // Gives a job other than the update list its received file, continuing one of an
    // earlier run when it matches (once per job).
    static void PrepareFile(DownloadJob& job);
    // Under the queue's lock: the first pending job, now running, or null; its save path is
    // claimed for it (m_nextClaim) unless another job holds it.
    std::shared_ptr<DownloadJob> TakeNextJob();
    // Splits one of the job's addresses and encodes its request path; false when it cannot
    // be split.
    static bool SplitAddress(const QString& address, ParsedUrl& parts, QByteArray& path);
    // The job's addresses: its url, then its mirrors.
    static QStringList AddressesOf(const DownloadJob& job);
    void PostError(const DownloadJob& job, const QString& text);

    DownloadQueue* m_queue;
    std::shared_ptr<DownloadJob> m_current;
    std::shared_ptr<DownloadJob> m_next; // taken by BeginNextJob, fetched next
    platform::HttpConnection m_http;
    std::unique_ptr<FileSink> m_begun;  // the begun first attempt of m_next, if any
    std::unique_ptr<SavePathClaim> m_nextClaim; // the save path of the job last taken, if free
    std::unique_ptr<char[]> m_chunk;    // one chunk of a body, buffered until it is whole
    QString m_connectedTo;              // with mirrors: the server of the last attempt, if it kept the connection
};
