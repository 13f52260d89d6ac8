#include "update/ChunkReuse.h"

#include <algorithm>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "app/Trace.h"
#include "update/BlockReuse.h"
#include "update/ChunkIndex.h"
#include "update/DownloadJob.h"
#include "update/DownloadTask.h"
#include "update/DownloadUrl.h"
#include "update/FileChunks.h"
#include "update/FileDigests.h"
#include "update/JobNotices.h"
#include "update/ReceivedFile.h"
#include "update/ReusePlan.h"

namespace {

constexpr std::int64_t kCopyPiece = 1024 * 1024;

// The request for address, asking bytes first..last (both -1: the whole body).
bool RequestOf(const QString& address, std::int64_t rate, std::int64_t first, std::int64_t last,
               platform::HttpGetRequest& request)
{
    ParsedUrl parts;
    QByteArray path;
    if (!ParseDownloadUrl(address, parts) || !EncodeRequestPath(parts.path, path))
        return false;
    request = MakeGetRequest(parts, path);
    if (rate > 0)
        request.lowSpeedBytesPerSecond =
            static_cast<long>(std::min<std::int64_t>(request.lowSpeedBytesPerSecond, rate / 4));
    request.rangeFrom = first;
    request.rangeTo = last;
    return true;
}

// The body of a small answer, in memory up to a bound.
class BytesSink : public platform::HttpBodySink {
public:
    BytesSink(const std::atomic<bool>& stop, qint64 most) : m_stop(stop), m_most(most) {}
    bool OnBody(const char* data, std::size_t size) override
    {
        if (m_bytes.size() + static_cast<qint64>(size) > m_most) {
            m_tooLong = true;
            return false;
        }
        m_bytes.append(data, static_cast<qsizetype>(size));
        return true;
    }
    bool Cancelled() override { return m_stop.load(); }
    QByteArray m_bytes;
    bool m_tooLong = false;

private:
    const std::atomic<bool>& m_stop;
    const qint64 m_most;
};

// One range's body into the received file, taken only when the answer is that range.
class RangeSink : public platform::HttpBodySink {
public:
    RangeSink(const platform::HttpConnection& http, DownloadJob& job, DownloadQueue& queue,
              const std::atomic<bool>& stop, const std::function<bool(std::size_t)>& pace, const ReuseRange& range)
        : m_http(http), m_job(job), m_queue(queue), m_stop(stop), m_pace(pace), m_range(range)
    {
    }
    bool OnBody(const char* data, std::size_t size) override
    {
        if (!m_checked) {
            m_checked = true;
            m_ranged = IsTheRange();
        }
        if (!m_ranged || m_got + static_cast<std::int64_t>(size) > m_range.length || !m_pace(size) ||
            !m_job.receivedFile->Write(data, size))
            return false;
        m_got += static_cast<std::int64_t>(size);
        m_job.received += static_cast<std::int64_t>(size);
        m_job.fetched += static_cast<std::int64_t>(size);
        NoteProgress(m_queue, m_job, static_cast<std::int64_t>(size), m_job.received != m_job.size);
        return true;
    }
    bool Cancelled() override { return m_stop.load(); }
    bool Whole() const { return m_ranged && m_got == m_range.length; }
    bool Ranged() const { return m_ranged; }

private:
    // A 206 whose Content-Range is exactly the range asked, of a file of the listed size.
    bool IsTheRange() const
    {
        std::int64_t status = 0;
        std::string range;
        if (!m_http.QueryInfo(platform::HttpInfo::StatusCode, status) || status != 206 ||
            !m_http.QueryHeader(platform::HttpHeader::ContentRange, range))
            return false;
        const std::string want = "bytes " + std::to_string(m_range.offset) + "-" +
                                 std::to_string(m_range.offset + m_range.length - 1) + "/" +
                                 std::to_string(m_job.listedSize);
        return range == want;
    }

    const platform::HttpConnection& m_http;
    DownloadJob& m_job;
    DownloadQueue& m_queue;
    const std::atomic<bool>& m_stop;
    const std::function<bool(std::size_t)>& m_pace;
    const ReuseRange m_range;
    std::int64_t m_got = 0;
    bool m_checked = false;
    bool m_ranged = false;
};

void Trace(const DownloadJob& job, const QString& why)
{
    TraceText(QStringLiteral("不复用旧文件, 整个下载: %1 (%2)").arg(job.savePath, why));
}

// The chunk index of the job's file, fetched and checked; nothing when it cannot be had.
std::optional<std::vector<ChunkEntry>> FetchIndex(platform::HttpConnection& http, const DownloadJob& job,
                                                  std::int64_t rate, const std::atomic<bool>& stop)
{
    platform::HttpGetRequest request;
    if (!RequestOf(job.url + QStringLiteral(".chunks"), rate, -1, -1, request)) {
        Trace(job, QStringLiteral("index address"));
        return std::nullopt;
    }
    BytesSink sink(stop, kMaxChunkIndexBytes);
    std::int64_t status = 0;
    if (!http.Begin(request, sink) || http.Finish() != platform::HttpOutcome::Complete ||
        !http.QueryInfo(platform::HttpInfo::StatusCode, status) || status != 200) {
        Trace(job, sink.m_tooLong ? QStringLiteral("index too long") : QStringLiteral("index not fetched"));
        return std::nullopt;
    }
    if (FileDigests::OfBytes(sink.m_bytes, false, true).sha256.compare(job.chunks, Qt::CaseInsensitive) != 0) {
        Trace(job, QStringLiteral("index not the one listed"));
        return std::nullopt;
    }
    QString error;
    auto chunks = ReadChunkIndex(sink.m_bytes, job.listedSize, &error);
    if (!chunks)
        Trace(job, QStringLiteral("index refused: %1").arg(error));
    return chunks;
}

// Copies one range of the old copy into the received file.
bool CopyRange(QFile& old, DownloadJob& job, DownloadQueue& queue, const ReuseRange& range,
               const std::atomic<bool>& stop)
{
    if (!old.seek(range.oldOffset))
        return false;
    QByteArray piece;
    for (std::int64_t left = range.length; left > 0;) {
        if (stop.load())
            return false;
        piece = old.read(std::min(left, kCopyPiece));
        if (piece.isEmpty() || !job.receivedFile->Write(piece.constData(), static_cast<std::size_t>(piece.size())))
            return false;
        left -= piece.size();
        job.received += piece.size();
    }
    NoteProgress(queue, job, 0, true);
    return true;
}

} // namespace

bool MayReuseOldCopy(const DownloadJob& job)
{
    if (job.kind != JOB_RESOURCE || job.chunks.isEmpty() || job.listedSize <= 0 ||
        (job.md5.isEmpty() && job.sha256.isEmpty()) || job.received != 0)
        return false;
    const QFileInfo old(job.savePath);
    return old.isFile() && !old.isSymLink();
}

bool ReceiveFromOldCopy(platform::HttpConnection& http, DownloadJob& job, DownloadQueue& queue,
                        std::int64_t rate, const std::atomic<bool>& stop,
                        const std::function<bool(std::size_t)>& pace)
{
    const auto newChunks = FetchIndex(http, job, rate, stop);
    if (!newChunks || stop.load())
        return false;
    const auto oldChunks = CutFileChunks(job.savePath, &stop);
    if (!oldChunks) {
        Trace(job, QStringLiteral("old copy unreadable"));
        return false;
    }
    ReusePlan plan = PlanReuse(*newChunks, *oldChunks);
    RefineByBlocks(plan, *newChunks, job.savePath, &stop);
    TraceText(QStringLiteral("复用旧文件: %1, 复用 %2 字节, 下载 %3 字节 (%4 次)")
                  .arg(job.savePath)
                  .arg(plan.ReusedBytes())
                  .arg(plan.FetchBytes())
                  .arg(plan.FetchRequests()));
    QFile old(job.savePath);
    ReceivedFile& file = *job.receivedFile;
    if (!old.open(QIODevice::ReadOnly) || !file.OpenFromStart(QString())) {
        Trace(job, QStringLiteral("files not opened"));
        file.StartOver();
        return false;
    }
    job.size = job.listedSize;
    for (const ReuseRange& range : plan.ranges) {
        if (range.fromOld) {
            if (!CopyRange(old, job, queue, range, stop)) {
                Trace(job, QStringLiteral("old copy not read"));
                break;
            }
            continue;
        }
        platform::HttpGetRequest request;
        if (!RequestOf(job.url, rate, range.offset, range.offset + range.length - 1, request))
            break;
        RangeSink sink(http, job, queue, stop, pace, range);
        const bool began = http.Begin(request, sink);
        const platform::HttpOutcome outcome = began ? http.Finish() : platform::HttpOutcome::Failed;
        if (outcome != platform::HttpOutcome::Complete || !sink.Whole()) {
            if (outcome != platform::HttpOutcome::Cancelled)
                Trace(job, sink.Ranged() || outcome != platform::HttpOutcome::StoppedBySink
                               ? QStringLiteral("range not received")
                               : QStringLiteral("server did not answer the range"));
            break;
        }
    }
    const bool complete = file.Size() == job.listedSize && !stop.load();
    if (complete && file.Finish(job.listedSize, &stop) == ReceivedFile::Result::Placed)
        return true;
    if (complete)
        Trace(job, QStringLiteral("file did not check"));
    file.Close();
    file.StartOver();
    job.received = 0;
    return false;
}
