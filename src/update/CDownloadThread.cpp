#include "update/CDownloadThread.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QDir>
#include <QStringList>

#include "app/Trace.h"
#include "platform/OutputFile.h"
#include "update/BandwidthCap.h"
#include "update/DownloadQueue.h"
#include "update/DownloadMessages.h"
#include "update/DownloadTask.h"
#include "update/MirrorPool.h"
#include "update/ReceivedFile.h"
#include "update/RetryPacing.h"
#include "update/UpdateList.h"
#include "util/Folders.h"
#include "util/JoinPath.h"
#include "util/SplitString.h"

namespace {

constexpr auto kIdlePoll = std::chrono::milliseconds(25);

// Creates the folders of savePath that are missing, from the outside in; the first piece
// (the drive, or the empty root of an absolute POSIX path) is passed over. The file's own
// folder is looked at first: when it exists, so do all the others.
void CreateFolders(const QString& savePath)
{
    const QChar sep = NativeSeparator();
    const qsizetype last = savePath.lastIndexOf(sep);
    if (last < 0 || FolderExists(savePath.left(last + 1)))
        return;
    const QStringList pieces = SplitString(savePath.left(last), QString(sep));
    QString path;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        path += pieces[i] + sep;
        if (i == 0 || FolderExists(path))
            continue;
        TraceText(QStringLiteral("目录不存在, 创建目录: %1").arg(path));
        QDir().mkdir(path);
    }
}

// A notice about the job, as it stands.
DownloadNotice NoticeFor(const DownloadJob& job)
{
    DownloadNotice notice;
    notice.index = job.index;
    notice.kind = job.kind;
    notice.state = job.state.load();
    return notice;
}

// The job's received file has grown by `network` bytes from the network (0: the bytes a
// continued file already held, counted at the job's start): its progress notice. The job
// counts the most its file has held, so counts never go back; what a file that started
// over must receive again is told apart.
void NoteProgress(DownloadQueue& queue, DownloadJob& job, std::int64_t network, bool wake)
{
    const std::int64_t counted = std::max(job.counted, job.received);
    if (queue.NotifyWindow()) {
        DownloadNotice notice = NoticeFor(job);
        notice.bytes = counted - job.counted;
        notice.network = network;
        notice.again = (counted - job.received) - (job.counted - job.receivedAtNotice);
        if (job.size > 0)
            notice.percent = static_cast<int>(static_cast<double>(counted) / static_cast<double>(job.size) * 100.0);
        // A file's last chunk rides on the wake-up of WM_DOWNLOAD_FINISHED, which
        // follows at once.
        queue.PostProgress(std::move(notice), wake);
    }
    job.counted = counted;
    job.receivedAtNotice = job.received;
}

// Names the proxy an attempt goes through (never its login), or why it cannot.
void TraceProxy(const platform::HttpProxy& proxy)
{
    using Kind = platform::HttpProxy::Kind;
    if (proxy.kind == Kind::System || proxy.kind == Kind::Direct)
        return;
    if (proxy.host.empty())
        TraceText(QStringLiteral("代理设置无法使用, 不下载"));
    else if (!platform::SupportsProxy(proxy.kind))
        TraceText(QStringLiteral("不支持此类代理: %1").arg(QString::fromStdString(proxy.host)));
    else
        TraceText(QStringLiteral("经代理: %1:%2").arg(QString::fromStdString(proxy.host)).arg(proxy.port));
}

} // namespace

// Receives one response body into the job's file in 64 KiB chunks, with a progress
// notice per chunk. The response is accepted (file opened) when its first bytes come.
class CDownloadThread::FileSink : public platform::HttpBodySink {
public:
    // chunk: the worker's buffer of kChunkSize bytes, kept from job to job. from: the byte
    // the request asked the body from (0: the whole file).
    FileSink(CDownloadThread& worker, DownloadQueue& queue, DownloadJob& job, char* chunk, std::int64_t from,
             int at)
        : m_worker(worker), m_queue(queue), m_job(job), m_chunk(chunk), m_from(from), m_at(at)
    {
        if (!m_job.mirrors.isEmpty())
            m_addresses = AddressesOf(m_job);
    }

    // The job's address this attempt went to, and the byte it asked from.
    int At() const { return m_at; }
    std::int64_t From() const { return m_from; }
    // The transfer runs from now on (the request may have gone out earlier).
    void Started()
    {
        m_started = m_lastPaceCheck = std::chrono::steady_clock::now();
        m_running = true;
    }
    std::chrono::microseconds Took() const
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_started);
    }
    bool WroteAny() const { return m_wroteAny; }

    // Status 200 with a length no larger than the file may be (0 only for a file listed
    // empty), or a 206 that continues the job's received file; then folders and the file.
    // An answer without a length (chunked, or ended by closing) is taken too: it may bring
    // no more than the file may be, and the listed size and digests decide. The update list, which
    // decides what runs, is written to a fresh file of its own that takes its place when
    // whole; other files are received beside their save path (ReceivedFile), kept for
    // continuing only when larger than a chunk (a smaller one would save less than its
    // record costs; it comes again whole). Nothing found at either path (a pipe, a device,
    // a folder) can block the worker: it fails the attempt; a link at the save path is
    // replaced when the file is placed, one where the file is received fails the attempt.
    bool Accept()
    {
        m_checked = true;
        std::int64_t status = 0;
        if (!m_worker.QueryInfoNumber(platform::HttpInfo::StatusCode, status))
            return false;
        m_status = static_cast<int>(std::clamp<std::int64_t>(status, 0, 999));
        if (m_job.kind != JOB_UPDATE_LIST && m_from > 0 && (status == 206 || status == 416))
            return AcceptPart();
        if (status != 200)
            return false;
        if (!m_worker.QueryInfoNumber(platform::HttpInfo::ContentLength, m_length))
            m_length = -1;
        if (m_length == 0 && (m_job.kind == JOB_UPDATE_LIST || m_job.listedSize != 0))
            return false;
        // A file may not bring more than the list gives for it (so the space check holds),
        // and the update list not more than a list may be. Nothing is written then.
        m_most =
            m_job.kind == JOB_UPDATE_LIST ? kMaxUpdateListBytes : std::max<std::int64_t>(m_job.listedSize, 0);
        if (m_length > m_most) {
            TraceText(QStringLiteral("文件长度超出列表所给大小: %1 > %2").arg(m_length).arg(m_most));
            return false;
        }
        if (!SavePathUsable())
            return false;
        m_job.size = m_length >= 0 ? m_length : (m_job.kind == JOB_UPDATE_LIST ? 0 : m_job.listedSize);
        m_job.received = 0;
        if (m_job.kind == JOB_UPDATE_LIST) {
            m_list = platform::OutputFile::Create(m_job.savePath.toStdU16String(),
                                                  platform::OutputFile::Mode::Replace);
        } else if (!m_job.receivedFile->OpenFromStart(KeptForContinuing() ? Validator() : QString())) {
            TraceText(QStringLiteral("无法创建文件: %1").arg(ReceivedPathFor(m_job.savePath)));
            m_job.receivedFile->StartOver();
            m_localFault = true;
            return false;
        }
        return Opened();
    }

    bool OnBody(const char* data, std::size_t size) override
    {
        if (!m_checked && !Accept())
            return false;
        if (!m_open)
            return false;
        if (m_job.received + static_cast<std::int64_t>(m_filled + size) > m_most) {
            // Only an answer without a length can get here.
            TraceText(QStringLiteral("文件长度超出列表所给大小: > %1").arg(m_most));
            m_tooLong = true;
            return false;
        }
        // The queue's rate cap: the piece waits here (the transport meanwhile leaves the
        // rest unread) until the rate allows it.
        if (!m_worker.WaitForRate(size))
            return false;
        while (size > 0) {
            if (m_filled == 0 && size >= kChunk) {
                // A whole chunk at hand: written straight from the transport's buffer.
                if (!WriteChunk(data, kChunk))
                    return false;
                data += kChunk;
                size -= kChunk;
                continue;
            }
            const std::size_t take = std::min(size, kChunk - m_filled);
            std::memcpy(m_chunk + m_filled, data, take);
            m_filled += take;
            data += take;
            size -= take;
            if (m_filled == kChunk && !WriteChunk())
                return false;
        }
        return true;
    }

    // A stop; or, with mirrors, an answer that has not begun while another of the file's
    // servers is known to serve (MirrorPool::NoAnswer): the file goes on from there.
    bool Cancelled() override
    {
        if (m_worker.StopRequested())
            return true;
        if (m_addresses.isEmpty() || !m_running || m_checked || !m_queue.Mirrors().NoAnswer(m_addresses, m_at, Took()))
            return false;
        TraceText(QStringLiteral("镜像无应答, 换用其他镜像: %1").arg(m_addresses[m_at]));
        m_noAnswer = true;
        return true;
    }

    // Writes what is buffered. False when the write fails or a stop was requested.
    bool WriteChunk()
    {
        if (m_filled == 0)
            return true;
        const bool ok = WriteChunk(m_chunk, m_filled);
        m_filled = 0;
        return ok;
    }

    // Writes one chunk and gives its progress notice.
    bool WriteChunk(const char* data, std::size_t size)
    {
        if (m_worker.StopRequested())
            return false;
        const bool written = m_list ? m_list->Write(data, size) : m_job.receivedFile->Write(data, size);
        if (!written) {
            m_writeFailed = true;
            m_lastChunkWritten = false;
            return false;
        }
        m_lastChunkWritten = true;
        m_wroteAny = true;
        m_job.received += static_cast<std::int64_t>(size);
        m_job.fetched += static_cast<std::int64_t>(size);
        NoteProgress(m_queue, m_job, static_cast<std::int64_t>(size), m_job.received != m_job.size);
        return !FarSlower();
    }

    DownloadJob& Job() const { return m_job; }

    // The last step, once the transport has ended with outcome: the buffered bytes are
    // written, the file closed, and the attempt judged. A received file that is whole takes
    // its save path's place (a whole update list, its own). A response without body bytes
    // is judged here: an empty or refused one fails; one that promised bytes and sent none
    // gets its file and fails as short.
    Verdict Finish(platform::HttpOutcome outcome)
    {
        Verdict verdict;
        verdict.transportFailed = outcome == platform::HttpOutcome::Failed ||
                                  outcome == platform::HttpOutcome::TimedOut || m_noAnswer;
        if (m_noAnswer)
            return verdict; // nothing was taken from the answer; the server failed
        if ((!m_checked && !Accept()) || !m_open) {
            verdict.status = m_status;
            verdict.retryAfter = RetryAfter();
            if (m_localFault)
                verdict.server = Verdict::Unjudged;
            return verdict;
        }
        verdict.status = m_status;
        bool ok = outcome == platform::HttpOutcome::Complete;
        if (!m_writeFailed && !WriteChunk())
            ok = false;
        if (outcome != platform::HttpOutcome::Complete && outcome != platform::HttpOutcome::StoppedBySink)
            verdict.reasons.append(kErrorInternetReadFile);
        if (m_writeFailed || m_tooLong) {
            ok = false;
            verdict.server = Verdict::Unjudged;
        }
        if (m_list) {
            // Catches a body that ended early, or a read error after some chunks.
            if (m_lastChunkWritten && m_length >= 0 && m_list->Size() != m_length) {
                verdict.reasons.append(kErrorWriteFile);
                ok = false;
            }
            ok = ok && m_wroteAny;
            const bool committed = !ok || m_list->Commit();
            m_list.reset(); // an update list not committed is dropped, the one before stays
            if (ok && committed) {
                verdict.kind = Verdict::Done;
                verdict.server = Verdict::Served;
            }
            return verdict;
        }
        if (m_tooLong) {
            m_job.receivedFile->StartOver(); // not the listed file
            return verdict;
        }
        // A body cut short leaves its bytes in the received file, to be continued; one that
        // came whole takes the save path's place once its length and digests are right.
        const ReceivedFile::Result result = m_job.receivedFile->Finish(m_job.size, &m_worker.StopFlag());
        if (result == ReceivedFile::Result::Mismatch)
            verdict.server = Verdict::WrongBytes;
        if (result == ReceivedFile::Result::NotPlaced)
            verdict.server = Verdict::Unjudged;
        if (result == ReceivedFile::Result::Short && m_lastChunkWritten)
            verdict.reasons.append(kErrorWriteFile);
        if (result == ReceivedFile::Result::NotPlaced)
            TraceText(QStringLiteral("无法替换文件: %1").arg(m_job.savePath));
        // A file listed empty is placed from an empty body.
        if (result == ReceivedFile::Result::Placed && (m_wroteAny || m_job.size == 0)) {
            verdict.kind = Verdict::Done;
            verdict.server = Verdict::Served;
        }
        if (m_tooSlow && verdict.kind != Verdict::Done)
            verdict.server = Verdict::Slower;
        return verdict;
    }

private:
    static constexpr std::size_t kChunk = CDownloadThread::kChunkSize;

    // With mirrors, about once a second: whether this server sends far slower than another
    // of the file's; the attempt then ends and the file goes on from another.
    bool FarSlower()
    {
        if (m_addresses.isEmpty() || m_job.received == m_job.size)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastPaceCheck < std::chrono::seconds(1))
            return false;
        m_lastPaceCheck = now;
        m_tooSlow = m_queue.Mirrors().FarSlower(m_addresses, m_at, m_job.received - m_from, Took());
        if (m_tooSlow)
            TraceText(QStringLiteral("镜像太慢, 换用其他镜像: %1").arg(m_addresses[m_at]));
        return m_tooSlow;
    }

    // A 206 continues the received file when its Content-Range runs from the byte asked
    // for to the file's listed end; a 416 or any other 206 makes the file start over.
    bool AcceptPart()
    {
        ReceivedFile& file = *m_job.receivedFile;
        std::string range;
        const bool ranged = m_status == 206 && m_worker.m_http.QueryHeader(platform::HttpHeader::ContentRange, range);
        // Without a length (chunked), the range alone tells what is left.
        std::int64_t length = m_job.listedSize - m_from;
        if (ranged)
            m_worker.QueryInfoNumber(platform::HttpInfo::ContentLength, length);
        if (!ranged || !ContinuesFile(QString::fromStdString(range), length, m_from, m_job.listedSize)) {
            TraceText(QStringLiteral("续传被拒绝, 从头接收: %1").arg(m_job.savePath));
            file.StartOver();
            return false;
        }
        if (!SavePathUsable())
            return false;
        if (!file.OpenToContinue()) {
            file.StartOver();
            m_localFault = true;
            return false;
        }
        m_job.size = m_job.listedSize;
        m_job.received = m_from;
        m_most = m_job.listedSize;
        return Opened();
    }

    // A whole answer for the listed file, larger than a chunk, may be continued later.
    bool KeptForContinuing() const
    {
        return m_length == m_job.listedSize && m_length > static_cast<std::int64_t>(kChunk);
    }

    // What the save path holds must be nothing, a regular file or a link (replaced, never
    // followed); its folders are made.
    bool SavePathUsable()
    {
        TraceText(QStringLiteral("开始检查文件目录"));
        CreateFolders(m_job.savePath);
        if (m_job.kind == JOB_UPDATE_LIST || SavePathTakesAFile(m_job.savePath))
            return true;
        TraceText(QStringLiteral("无法创建文件: %1").arg(m_job.savePath));
        m_localFault = true;
        return false;
    }

    bool Opened()
    {
        m_open = m_list || m_job.kind != JOB_UPDATE_LIST;
        m_localFault = !m_open;
        if (!m_open)
            TraceText(QStringLiteral("无法创建文件: %1").arg(m_job.savePath));
        return m_open;
    }

    // The answer's validator when it allows ranges: its ETag, else its Last-Modified date.
    QString Validator() const
    {
        std::string ranges, value;
        if (!m_worker.m_http.QueryHeader(platform::HttpHeader::AcceptRanges, ranges) ||
            QString::fromStdString(ranges).trimmed().compare(QLatin1String("bytes"), Qt::CaseInsensitive) != 0)
            return {};
        if (m_worker.m_http.QueryHeader(platform::HttpHeader::ETag, value) && !value.empty())
            return QString::fromStdString(value);
        if (m_worker.m_http.QueryHeader(platform::HttpHeader::LastModified, value))
            return QString::fromStdString(value);
        return {};
    }

    std::optional<std::int64_t> RetryAfter() const
    {
        std::string value;
        if (!m_worker.m_http.QueryHeader(platform::HttpHeader::RetryAfter, value))
            return std::nullopt;
        return ParseRetryAfter(QString::fromStdString(value), QDateTime::currentDateTimeUtc());
    }

    CDownloadThread& m_worker;
    DownloadQueue& m_queue;
    DownloadJob& m_job;
    char* m_chunk;
    std::int64_t m_from;
    int m_at;
    QStringList m_addresses; // with mirrors: every address of the job
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastPaceCheck = m_started;
    bool m_tooSlow = false;
    bool m_running = false; // Started: the transfer is being run (not just sent ahead)
    bool m_noAnswer = false; // given up for want of an answer (Cancelled)
    bool m_localFault = false; // the file could not be made or written: no fault of the server's
    std::size_t m_filled = 0; // bytes of m_chunk waiting to be written
    std::unique_ptr<platform::OutputFile> m_list; // the update list's fresh file
    bool m_open = false;
    std::int64_t m_length = 0; // the announced length; -1: none (chunked or ended by closing)
    std::int64_t m_most = 0;   // the most the file may hold
    int m_status = 0;
    bool m_checked = false;
    bool m_writeFailed = false;
    bool m_tooLong = false; // more came than the file may hold
    bool m_wroteAny = false;
    bool m_lastChunkWritten = false;
};

CDownloadThread::CDownloadThread(DownloadQueue* queue)
    : m_queue(queue), m_chunk(std::make_unique<char[]>(kChunkSize))
{
}

CDownloadThread::~CDownloadThread()
{
    RequestStop();
    Join();
}

bool CDownloadThread::WaitForRate(std::size_t bytes)
{
    const auto wait = m_queue->Cap().Take(static_cast<std::int64_t>(bytes));
    if (wait <= BandwidthCap::Clock::duration::zero())
        return !StopRequested();
    return !WaitForStop(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

bool CDownloadThread::QueryInfoNumber(platform::HttpInfo what, std::int64_t& value) const
{
    return m_http.QueryInfo(what, value);
}

void CDownloadThread::PostError(const DownloadJob& job, const QString& text)
{
    DownloadNotice notice = NoticeFor(job);
    notice.error = text;
    m_queue->PostNotice(WM_DOWNLOAD_ERROR, 0, std::move(notice));
}

int CDownloadThread::Run()
{
    while (!StopRequested()) {
        // A job taken ahead (and maybe begun) goes first.
        m_current = m_next ? std::exchange(m_next, nullptr) : TakeNextJob();
        if (!m_current) {
            WaitForStop(kIdlePoll); // idle: poll the queue again soon
            continue;
        }
        Download(*m_current);
        if (StopRequested())
            break;
        const bool listFailed = m_current->state.load() == JOB_FAILED && m_current->kind == JOB_UPDATE_LIST;
        m_current.reset();
        if (listFailed)
            m_queue->Clear();
        m_queue->CheckAllDone();
    }
    // A job taken ahead is abandoned with the running one: no attempt, no notice.
    m_http.Abandon();
    m_begun.reset();
    m_nextClaim.reset();
    m_next.reset();
    m_current.reset();
    return 0;
}

bool CDownloadThread::ClaimSavePath(DownloadJob& job, std::unique_ptr<SavePathClaim>& claim)
{
    if (job.kind == JOB_UPDATE_LIST)
        return true;
    if (m_nextClaim && m_nextClaim->SavePath() == job.savePath) {
        claim = std::move(m_nextClaim); // taken with the job
        return true;
    }
    bool waited = false;
    claim = SavePathClaim::Take(job.savePath, StopFlag(), waited);
    if (!claim)
        return false;
    // The job that held the path may have placed this very file: then it is there (told
    // only by the listed digests).
    if (waited && !(job.md5.isEmpty() && job.sha256.isEmpty()) &&
        FileMatches(job.savePath, ReceiptRecord{job.url, QString(), job.listedSize, job.md5, job.sha256},
                    &StopFlag())) {
        TraceText(QStringLiteral("文件已由同一保存位置的下载放好: %1").arg(job.savePath));
        job.joined = true;
    }
    return true;
}

void CDownloadThread::Download(DownloadJob& job)
{
    // One job at a time receives and places the file of a save path: another job for the
    // same path waits here, and is done when that job placed the same file.
    std::unique_ptr<SavePathClaim> claim;
    if (!ClaimSavePath(job, claim))
        return; // stopped while waiting: abandoned, no notice
    Verdict verdict;
    QString source = job.url; // the address the file came from
    if (job.joined) {
        verdict.kind = Verdict::Done;
        job.received = job.listedSize;
        NoteProgress(*m_queue, job, 0, true);
    } else {
        verdict = Attempts(job, source);
        if (verdict.kind == Verdict::Abandoned)
            return;
    }
    job.state = verdict.kind == Verdict::Done ? JOB_DONE : JOB_FAILED;
    if (verdict.kind != Verdict::Done && job.receivedFile)
        job.receivedFile->EndFailed();
    claim.reset(); // the file is placed or left: the path is free for the next job
    if (m_queue->NotifyWindow()) {
        DownloadNotice finished = NoticeFor(job);
        finished.url = job.url;
        finished.savePath = job.savePath;
        finished.source = source;
        if (verdict.kind == Verdict::Done && job.receivedFile)
            finished.placed = job.receivedFile->Placed();
        if (verdict.kind == Verdict::Done)
            BeginNextJob();
        m_queue->SendFinished(std::move(finished));
    }
}

CDownloadThread::Verdict CDownloadThread::Attempts(DownloadJob& job, QString& source)
{
    // The bytes a received file of an earlier run holds count as done from the start.
    PrepareFile(job);
    if (job.received > job.counted)
        NoteProgress(*m_queue, job, 0, true);
    RetryPacing pacing;
    Verdict verdict;
    // Where the next attempt would continue the file (0: from the start).
    const auto resumesFrom = [&job] { return job.receivedFile ? job.receivedFile->From() : 0; };
    // The furthest the file has been continued from: only bytes beyond it are progress, so
    // a file that has to start over (a refused range) does not earn attempts again by
    // coming back as far as before.
    std::int64_t furthest = resumesFrom();
    // With mirrors, each attempt goes where the queue's pool says, and the attempts are
    // the file's across all its addresses (one each at least).
    const QStringList addresses = AddressesOf(job);
    const int attempts = MirrorPool::AttemptsFor(static_cast<int>(addresses.size()));
    const int most = std::max(kMostAttempts, attempts);
    std::vector<int> tries(static_cast<std::size_t>(addresses.size()), 0);
    std::vector<int> fed; // the addresses whose bytes the received file holds
    MirrorPool& pool = m_queue->Mirrors();
    int at = m_begun && &m_begun->Job() == &job ? m_begun->At() : pool.Next(addresses, tries, m_connectedTo);
    for (int attempt = 1, made = 1;; ++attempt, ++made) {
        source = addresses[at];
        ++tries[static_cast<std::size_t>(at)];
        pool.Begin(addresses[at]);
        verdict = Attempt(job, made, at);
        pool.End(addresses[at]);
        if (!job.mirrors.isEmpty())
            m_connectedTo = verdict.transportFailed ? QString() : MirrorPool::ServerOf(addresses[at]);
        if (verdict.kind == Verdict::Abandoned || StopRequested()) {
            if (job.receivedFile)
                job.receivedFile->Close(); // what came stays, to be continued by a later run
            return {Verdict::Abandoned, {}}; // no further attempt, no notice
        }
        Report(verdict, addresses, at, fed);
        for (const QString& reason : verdict.reasons)
            PostError(job, reason);
        if (verdict.kind != Verdict::Retry)
            break;
        const std::int64_t reached = resumesFrom();
        const bool movedOn = reached >= furthest + static_cast<std::int64_t>(kChunkSize);
        furthest = std::max(furthest, reached);
        if (movedOn) {
            // The attempt moved the file on by at least a chunk before it broke: the six
            // attempts count again from here and the file is continued almost at once, so a
            // connection that breaks every few hundred MiB still brings a large file whole
            // without waiting out pauses, while one that brings nothing, or only crumbs,
            // ends the job after six paced attempts.
            attempt = 0;
        }
        // However it moves on, a job ends after kMostAttempts (or one attempt per address
        // when it has more), or once the network has brought kMostFetched times the
        // listed size.
        const bool spent =
            made >= most || (job.listedSize > 0 && job.fetched >= kMostFetched * job.listedSize);
        if (attempt == attempts || spent) {
            if (spent)
                TraceText(
                    QStringLiteral("下载次数或数据量已达上限: %1 次, %2 字节").arg(made).arg(job.fetched));
            verdict.kind = Verdict::GiveUp;
            break;
        }
        // Another server is asked almost at once: the pause is for the one that failed.
        const int next = pool.Next(addresses, tries, m_connectedTo);
        const bool otherServer = MirrorPool::ServerOf(addresses[next]) != MirrorPool::ServerOf(addresses[at]);
        at = next;
        const auto pause = movedOn || otherServer
                               ? pacing.AfterProgress()
                               : pacing.Next(verdict.status, verdict.transportFailed, verdict.retryAfter);
        if (WaitForStop(pause))
            return {Verdict::Abandoned, {}};
    }
    return verdict;
}

CDownloadThread::Verdict CDownloadThread::Attempt(DownloadJob& job, int attempt, int at)
{
    std::unique_ptr<FileSink> sink;
    if (attempt == 1 && m_begun && &m_begun->Job() == &job) {
        sink = std::move(m_begun); // the request went out while the window was busy
    } else {
        ParsedUrl parts;
        QByteArray path;
        if (!SplitAddress(at == 0 ? job.url : job.mirrors[at - 1], parts, path)) {
            // No address: no point in repeating it; a mirror's is passed over.
            Verdict unsplit{job.mirrors.isEmpty() ? Verdict::GiveUp : Verdict::Retry, {kErrorParseUrl}};
            unsplit.server = Verdict::Failing;
            return unsplit;
        }
        sink = BeginAttempt(job, at, parts, path);
        if (!sink) {
            Verdict unopened{Verdict::Retry, {kErrorInternetOpen}};
            unopened.server = Verdict::Unjudged;
            return unopened;
        }
    }
    sink->Started();
    const platform::HttpOutcome outcome = m_http.Finish();
    if (StopRequested())
        return {Verdict::Abandoned, {}};
    Verdict verdict = sink->Finish(outcome);
    verdict.wholeFromStart = sink->From() == 0;
    verdict.wroteAny = sink->WroteAny();
    verdict.bytes = std::max<std::int64_t>(job.received - sink->From(), 0);
    verdict.took = sink->Took();
    return verdict;
}

void CDownloadThread::Report(const Verdict& verdict, const QStringList& addresses, int at, std::vector<int>& fed)
{
    if (verdict.wholeFromStart && verdict.wroteAny)
        fed.clear(); // the file started over with this attempt's bytes
    if (verdict.wroteAny && std::find(fed.begin(), fed.end(), at) == fed.end())
        fed.push_back(at);
    MirrorPool& pool = m_queue->Mirrors();
    const QString& address = addresses[at];
    switch (verdict.server) {
    case Verdict::Served:
        pool.Served(address, verdict.bytes, verdict.took);
        break;
    case Verdict::Failing:
        pool.Failed(address);
        break;
    case Verdict::WrongBytes:
        // Any server that sent part of a file that came out wrong may have lied; the file
        // starts over.
        for (int i : fed) {
            TraceText(QStringLiteral("镜像发来错误数据: %1").arg(addresses[i]));
            pool.WrongBytes(addresses[i]);
        }
        fed.clear();
        break;
    case Verdict::Slower:
        pool.Slower(address, verdict.bytes, verdict.took);
        break;
    case Verdict::Unjudged:
        break;
    }
}

std::shared_ptr<DownloadJob> CDownloadThread::TakeNextJob()
{
    return m_queue->TakeJob([this](const DownloadJob* job) {
        if (StopRequested())
            return false; // the queue may already hold the next phase's jobs
        // Taken with the job, so that of two jobs for one path the first in the queue has
        // it first; when another job holds it, Download waits.
        m_nextClaim.reset();
        if (job && job->kind != JOB_UPDATE_LIST)
            m_nextClaim = SavePathClaim::TryTake(job->savePath);
        return true;
    });
}

bool CDownloadThread::SplitAddress(const QString& address, ParsedUrl& parts, QByteArray& path)
{
    TraceText(QStringLiteral("开始解析文件. Url: %1, ").arg(address));
    return ParseUrl(address, parts) && EncodeRequestPath(parts.path, path);
}

QStringList CDownloadThread::AddressesOf(const DownloadJob& job)
{
    QStringList addresses{job.url};
    addresses += job.mirrors;
    return addresses;
}

void CDownloadThread::BeginNextJob()
{
    m_next = TakeNextJob();
    if (!m_next)
        return;
    // A save path another job is busy with is left alone until Download waits for it.
    if (m_next->kind != JOB_UPDATE_LIST && !m_nextClaim)
        return;
    const QStringList addresses = AddressesOf(*m_next);
    const int at = m_queue->Mirrors().Next(addresses, {}, m_connectedTo);
    ParsedUrl parts;
    QByteArray path;
    // Any failure before the request is left to Download, which reports it for the job.
    if (m_http.IsValid() && SplitAddress(addresses[at], parts, path))
        m_begun = BeginAttempt(*m_next, at, parts, path);
}

void CDownloadThread::PrepareFile(DownloadJob& job)
{
    if (job.kind == JOB_UPDATE_LIST || job.receivedFile)
        return;
    job.receivedFile = std::make_shared<ReceivedFile>(
        job.savePath, ReceiptRecord{job.url, QString(), job.listedSize, job.md5, job.sha256});
    job.received = job.receivedFile->Prepare();
}

std::unique_ptr<CDownloadThread::FileSink>
CDownloadThread::BeginAttempt(DownloadJob& job, int at, const ParsedUrl& parts, const QByteArray& path)
{
    TraceText(QStringLiteral("打开网络"));
    if (!m_http.IsValid())
        return nullptr;
    TraceText(QStringLiteral("网络设置"));
    TraceText(QStringLiteral("网络连接"));
    TraceText(QStringLiteral("Http打开请求"));

    platform::HttpGetRequest request = MakeGetRequest(parts, path);
    TraceProxy(request.proxy);
    // Under a cap a body comes as slowly as the cap has it, which the rule on trickles
    // must not take for a poor server.
    if (const std::int64_t rate = m_queue->Cap().Rate(); rate > 0)
        request.lowSpeedBytesPerSecond =
            static_cast<long>(std::min<std::int64_t>(request.lowSpeedBytesPerSecond, rate / 4));
    // A received file that can be continued is asked for from its end, if still the same.
    PrepareFile(job);
    std::int64_t from = 0;
    if (job.receivedFile && job.receivedFile->From() > 0 && job.receivedFile->CoverPrefix(StopFlag())) {
        from = job.receivedFile->From();
        request.rangeFrom = from;
        request.ifRange = job.receivedFile->Validator().toStdString();
        TraceText(QStringLiteral("续传: %1 字节起").arg(from));
    }

    TraceText(QStringLiteral("Http连接请求"));
    auto sink = std::make_unique<FileSink>(*this, *m_queue, job, m_chunk.get(), from, at);
    m_http.Begin(request, *sink); // a request that could not start fails in Attempt, at m_http.Finish()
    return sink;
}
