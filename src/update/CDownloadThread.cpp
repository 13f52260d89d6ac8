#include "update/CDownloadThread.h"

#include <algorithm>
#include <utility>

#include <QStringList>

#include "app/Trace.h"
#include "update/BandwidthCap.h"
#include "update/ChunkReuse.h"
#include "update/DownloadQueue.h"
#include "update/DownloadMessages.h"
#include "update/DownloadTask.h"
#include "update/FileSink.h"
#include "update/JobAttempts.h"
#include "update/JobNotices.h"
#include "update/JobStart.h"
#include "update/ListSink.h"
#include "update/MirrorPool.h"
#include "update/ReceivedFile.h"

namespace {

constexpr auto kIdlePoll = std::chrono::milliseconds(25);

} // namespace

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

void CDownloadThread::Download(DownloadJob& job)
{
    // One job at a time receives and places the file of a save path: another job for the
    // same path waits here, and is done when that job placed the same file.
    std::unique_ptr<SavePathClaim> claim;
    if (!ClaimSavePath(job, m_nextClaim, claim, StopFlag()))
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
    // A file with a chunk index and an older copy is received from both, each request one
    // of its attempts; once that is given up the whole-file path goes on from there.
    std::unique_ptr<OldCopyReuse> reuse;
    if (MayReuseOldCopy(job)) {
        if (m_begun && &m_begun->Job() == &job) {
            m_http.Abandon(); // the whole file asked ahead is not wanted yet
            m_begun.reset();
        }
        reuse = std::make_unique<OldCopyReuse>(job, *m_queue, StopFlag(),
                                               [this](std::size_t bytes) { return WaitForRate(bytes); });
    }
    JobAttempts attempts(job, m_queue->Mirrors());
    int at = m_begun && &m_begun->Job() == &job ? m_begun->At() : attempts.Next(m_connectedTo);
    for (;;) {
        source = attempts.Address(at);
        attempts.Begin(at);
        bool counted = true;
        Verdict verdict = reuse && reuse->Active()
                              ? reuse->Attempt(m_http, source, static_cast<int>(job.mirrors.size()) + 1,
                                               m_queue->Cap().Rate(), counted)
                              : Attempt(job, attempts.Made(), at);
        attempts.End(at);
        if (!counted)
            continue; // the reuse was given up: the whole file from here, at once
        if (!job.mirrors.isEmpty())
            m_connectedTo = verdict.transportFailed ? QString() : MirrorPool::ServerOf(attempts.Address(at));
        if (verdict.kind == Verdict::Abandoned || StopRequested()) {
            if (job.receivedFile)
                job.receivedFile->Close();   // what came stays, to be continued by a later run
            return {Verdict::Abandoned, {}}; // no further attempt, no notice
        }
        attempts.Report(verdict, at);
        for (const QString& reason : verdict.reasons)
            PostError(job, reason);
        std::chrono::milliseconds pause{0};
        if (verdict.kind != Verdict::Retry || !attempts.Another(verdict, at, m_connectedTo, pause))
            return verdict;
        if (WaitForStop(pause))
            return {Verdict::Abandoned, {}};
    }
}

CDownloadThread::Verdict CDownloadThread::Attempt(DownloadJob& job, int attempt, int at)
{
    std::unique_ptr<BodySink> sink;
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

void CDownloadThread::BeginNextJob()
{
    m_next = TakeNextJob();
    if (!m_next)
        return;
    // A save path another job is busy with is left alone until Download waits for it.
    if (m_next->kind != JOB_UPDATE_LIST && !m_nextClaim)
        return;
    // One received from an older copy asks for its index first, not for the whole file.
    if (MayReuseOldCopy(*m_next))
        return;
    const QStringList addresses = AddressesOf(*m_next);
    const int at = m_queue->Mirrors().Next(addresses, {}, m_connectedTo);
    ParsedUrl parts;
    QByteArray path;
    // Any failure before the request is left to Download, which reports it for the job.
    if (m_http.IsValid() && SplitAddress(addresses[at], parts, path))
        m_begun = BeginAttempt(*m_next, at, parts, path);
}

std::unique_ptr<BodySink> CDownloadThread::BeginAttempt(DownloadJob& job, int at, const ParsedUrl& parts,
                                                        const QByteArray& path)
{
    TraceText(QStringLiteral("打开网络"));
    if (!m_http.IsValid())
        return nullptr;
    TraceText(QStringLiteral("网络设置"));
    TraceText(QStringLiteral("网络连接"));
    TraceText(QStringLiteral("Http打开请求"));

    std::int64_t from = 0;
    const platform::HttpGetRequest request =
        RequestFor(job, parts, path, m_queue->Cap().Rate(), StopFlag(), from);
    TraceText(QStringLiteral("Http连接请求"));
    const BodySink::Setup setup{*this, m_http, StopFlag(), *m_queue, job, m_chunk.get(), from, at};
    std::unique_ptr<BodySink> sink;
    if (job.kind == JOB_UPDATE_LIST)
        sink = std::make_unique<ListSink>(setup);
    else
        sink = std::make_unique<FileSink>(setup);
    m_http.Begin(request, *sink); // a request that could not start fails in Attempt, at m_http.Finish()
    return sink;
}
