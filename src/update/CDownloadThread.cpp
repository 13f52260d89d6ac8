#include "update/CDownloadThread.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QDir>
#include <QStringList>

#include "app/Trace.h"
#include "platform/OutputFile.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"
#include "update/DownloadTask.h"
#include "update/UpdateList.h"
#include "util/Folders.h"
#include "util/JoinPath.h"
#include "util/SplitString.h"

namespace {

constexpr auto kIdlePoll = std::chrono::milliseconds(25);
constexpr auto kRetryPause = std::chrono::milliseconds(100);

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

} // namespace

// Receives one response body into the job's file in 64 KiB chunks, with a progress
// notice per chunk. The response is accepted (file created) when its first bytes come.
class CDownloadThread::FileSink : public platform::HttpBodySink {
public:
    // chunk: the worker's buffer of kChunkSize bytes, kept from job to job.
    FileSink(CDownloadThread& worker, DownloadManager& queue, DownloadJob& job, char* chunk)
        : m_worker(worker), m_queue(queue), m_job(job), m_chunk(chunk)
    {
    }

    // Status 200 and a non-zero length no larger than the file may be; then folders and a
    // new, empty file. The update
    // list, which decides what runs, is written to a fresh file that takes its place only
    // when it is whole; other files are written in place. Nothing found at the path (a
    // pipe, a device, a folder) can block the worker: it fails the attempt.
    bool Accept()
    {
        m_checked = true;
        std::int64_t status = 0;
        if (!m_worker.QueryInfoNumber(platform::HttpInfo::StatusCode, status) || status != 200)
            return false;
        if (!m_worker.QueryInfoNumber(platform::HttpInfo::ContentLength, m_length) || m_length == 0)
            return false;
        // A file may not bring more than the list gives for it (so the space check holds),
        // and the update list not more than a list may be. Nothing is written then.
        const std::int64_t most = m_job.kind == JOB_UPDATE_LIST ? kMaxUpdateListBytes
                                                                : std::max<std::int64_t>(m_job.listedSize, 0);
        if (m_length > most) {
            TraceText(QStringLiteral("文件长度超出列表所给大小: %1 > %2").arg(m_length).arg(most));
            return false;
        }
        m_job.size = m_length;
        m_job.received = 0;
        TraceText(QStringLiteral("开始检查文件目录"));
        CreateFolders(m_job.savePath);
        const auto mode = m_job.kind == JOB_UPDATE_LIST ? platform::OutputFile::Mode::Replace
                                                        : platform::OutputFile::Mode::InPlace;
        m_file = platform::OutputFile::Create(m_job.savePath.toStdU16String(), mode);
        if (!m_file) {
            TraceText(QStringLiteral("无法创建文件: %1").arg(m_job.savePath));
            return false;
        }
        return true;
    }

    bool OnBody(const char* data, std::size_t size) override
    {
        if (!m_checked && !Accept())
            return false;
        if (!m_file)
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

    bool Cancelled() override { return m_worker.StopRequested(); }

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
        const auto bytes = static_cast<std::int64_t>(size);
        if (!m_file->Write(data, size)) {
            m_writeFailed = true;
            m_lastChunkWritten = false;
            return false;
        }
        m_lastChunkWritten = true;
        m_wroteAny = true;
        m_job.received += bytes;
        if (m_queue.NotifyWindow()) {
            DownloadNotice notice = NoticeFor(m_job);
            if (m_job.size > 0) {
                notice.bytes = m_job.received - m_job.receivedAtNotice;
                m_percent = static_cast<int>(static_cast<double>(m_job.received) /
                                             static_cast<double>(m_job.size) * 100.0);
            }
            notice.percent = m_percent;
            // A file's last chunk rides on the wake-up of WM_DOWNLOAD_FINISHED, which
            // follows at once.
            m_queue.PostProgress(std::move(notice), bytes, m_job.received != m_job.size);
        }
        m_job.receivedAtNotice = m_job.received;
        return true;
    }

    DownloadJob& Job() const { return m_job; }

    // The last step, once the transport has ended with outcome: the buffered bytes are
    // written, the file closed (a whole update list takes its place), and the attempt
    // judged. A response without body bytes is judged here: an empty or refused one
    // fails; one that promised bytes and sent none gets its file and fails as short.
    Verdict Finish(platform::HttpOutcome outcome)
    {
        Verdict verdict;
        if ((!m_checked && !Accept()) || !m_file)
            return verdict;
        bool ok = outcome == platform::HttpOutcome::Complete;
        if (!m_writeFailed && !WriteChunk())
            ok = false;
        if (outcome != platform::HttpOutcome::Complete && outcome != platform::HttpOutcome::StoppedBySink)
            verdict.reasons.append(kErrorInternetReadFile);
        if (m_writeFailed)
            ok = false;
        // Catches a body that ended early, or a read error after some chunks.
        if (m_lastChunkWritten && m_file->Size() != m_length) {
            verdict.reasons.append(kErrorWriteFile);
            ok = false;
        }
        ok = ok && m_wroteAny;
        const bool committed = !ok || m_file->Commit();
        m_file.reset(); // an update list not committed is dropped, the one before stays
        if (ok && committed)
            verdict.kind = Verdict::Done;
        return verdict;
    }

private:
    static constexpr std::size_t kChunk = CDownloadThread::kChunkSize;
    CDownloadThread& m_worker;
    DownloadManager& m_queue;
    DownloadJob& m_job;
    char* m_chunk;
    std::size_t m_filled = 0; // bytes of m_chunk waiting to be written
    std::unique_ptr<platform::OutputFile> m_file;
    std::int64_t m_length = 0;
    int m_percent = 0;
    bool m_checked = false;
    bool m_writeFailed = false;
    bool m_wroteAny = false;
    bool m_lastChunkWritten = false;
};

CDownloadThread::CDownloadThread(DownloadManager* queue)
    : m_queue(queue), m_chunk(std::make_unique<char[]>(kChunkSize))
{
}

CDownloadThread::~CDownloadThread()
{
    RequestStop();
    Join();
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
    m_next.reset();
    m_current.reset();
    return 0;
}

void CDownloadThread::Download(DownloadJob& job)
{
    Verdict verdict;
    for (int attempt = 1;; ++attempt) {
        verdict = Attempt(job, attempt);
        if (verdict.kind == Verdict::Abandoned || StopRequested())
            return; // abandoned: no further attempt, no notice
        for (const QString& reason : verdict.reasons)
            PostError(job, reason);
        if (verdict.kind != Verdict::Retry)
            break;
        if (attempt == kAttempts) {
            verdict.kind = Verdict::GiveUp;
            break;
        }
        if (WaitForStop(kRetryPause))
            return;
    }
    job.state = verdict.kind == Verdict::Done ? JOB_DONE : JOB_FAILED;
    if (m_queue->NotifyWindow()) {
        DownloadNotice finished = NoticeFor(job);
        finished.url = job.url;
        finished.savePath = job.savePath;
        if (verdict.kind == Verdict::Done)
            BeginNextJob();
        m_queue->SendFinished(std::move(finished));
    }
}

CDownloadThread::Verdict CDownloadThread::Attempt(DownloadJob& job, int attempt)
{
    std::unique_ptr<FileSink> sink;
    if (attempt == 1 && m_begun && &m_begun->Job() == &job) {
        sink = std::move(m_begun); // the request went out while the window was busy
    } else {
        ParsedUrl parts;
        QByteArray path;
        if (!SplitAddress(job, parts, path))
            return {Verdict::GiveUp, {kErrorParseUrl}}; // no address: no point in repeating
        sink = BeginAttempt(job, parts, path);
        if (!sink)
            return {Verdict::Retry, {kErrorInternetOpen}};
    }
    const platform::HttpOutcome outcome = m_http.Finish();
    if (StopRequested())
        return {Verdict::Abandoned, {}};
    return sink->Finish(outcome);
}

std::shared_ptr<DownloadJob> CDownloadThread::TakeNextJob()
{
    auto lock = m_queue->Lock();
    if (StopRequested())
        return nullptr; // the queue may already hold the next phase's jobs
    auto job = m_queue->TakeJob();
    if (job)
        job->state = JOB_RUNNING;
    return job;
}

bool CDownloadThread::SplitAddress(const DownloadJob& job, ParsedUrl& parts, QByteArray& path)
{
    TraceText(QStringLiteral("开始解析文件. Url: %1, ").arg(job.url));
    return ParseUrl(job.url, parts) && EncodeRequestPath(parts.path, path);
}

void CDownloadThread::BeginNextJob()
{
    m_next = TakeNextJob();
    ParsedUrl parts;
    QByteArray path;
    // Any failure before the request is left to Download, which reports it for the job.
    if (m_next && m_http.IsValid() && SplitAddress(*m_next, parts, path))
        m_begun = BeginAttempt(*m_next, parts, path);
}

std::unique_ptr<CDownloadThread::FileSink>
CDownloadThread::BeginAttempt(DownloadJob& job, const ParsedUrl& parts, const QByteArray& path)
{
    TraceText(QStringLiteral("打开网络"));
    if (!m_http.IsValid())
        return nullptr;
    TraceText(QStringLiteral("网络设置"));
    TraceText(QStringLiteral("网络连接"));
    TraceText(QStringLiteral("Http打开请求"));

    const platform::HttpGetRequest request = MakeGetRequest(parts, path);

    TraceText(QStringLiteral("Http连接请求"));
    auto sink = std::make_unique<FileSink>(*this, *m_queue, job, m_chunk.get());
    m_http.Begin(request, *sink); // a request that could not start fails in FinishAttempt
    return sink;
}
