/*
 * Builds the new content of a file from its old copy on disk and fetches the rest by HTTP ranges.
 * Attempt is the way in and may be called again with another address: the index, the plan and the
 * bytes gathered so far are kept between calls. It walks from Pos() to the file's end, copying or
 * fetching one planned range at a time. Bytes pass through Feed, which writes a chunk once its
 * SHA-256 matches, except whole chunks already identified in the old copy, which are written
 * directly. When reuse cannot go on, GiveUp switches it off and keeps the received prefix.
 */
#include "update/ChunkReuse.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <QFileInfo>

#include "app/Trace.h"
#include "update/BlockReuse.h"
#include "update/DownloadJob.h"
#include "update/DownloadTask.h"
#include "update/DownloadUrl.h"
#include "update/FileChunks.h"
#include "update/FileDigests.h"
#include "update/JobNotices.h"
#include "update/ReceivedFile.h"
#include "update/Sha256.h"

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
    // The low-speed bound is lowered to a quarter of the rate cap when that is less, so that a
    // transfer slowed by the cap does not count as stalled: a bound of 30000 with a cap of 40000
    // becomes 10000.
    if (rate > 0)
        request.lowSpeedBytesPerSecond =
            static_cast<long>(std::min<std::int64_t>(request.lowSpeedBytesPerSecond, rate / 4));
    request.rangeFrom = first;
    request.rangeTo = last;
    return true;
}

// The body of a small answer, in memory up to a bound, drawn from the rate cap.
class BytesSink : public platform::HttpBodySink {
public:
    BytesSink(const std::atomic<bool>& stop, qint64 most, const std::function<bool(std::size_t)>& pace)
        : m_stop(stop), m_most(most), m_pace(pace)
    {
    }
    bool OnBody(const char* data, std::size_t size) override
    {
        // Tested before appending, so memory never holds more than m_most bytes; a body of exactly
        // m_most is still taken. The flag lets FetchIndex tell this end from a broken transfer.
        if (m_bytes.size() + static_cast<qint64>(size) > m_most) {
            m_tooLong = true;
            return false;
        }
        if (!m_pace(size))
            return false;
        m_bytes.append(data, static_cast<qsizetype>(size));
        return true;
    }
    bool Cancelled() override { return m_stop.load(); }
    QByteArray m_bytes;
    bool m_tooLong = false;

private:
    // This and m_pace are references to what the caller owns, so the sink must not outlive them.
    const std::atomic<bool>& m_stop;
    const qint64 m_most;
    const std::function<bool(std::size_t)>& m_pace;
};

void TraceWhole(const DownloadJob& job, const QString& why)
{
    TraceText(QStringLiteral("不复用旧文件, 整个下载: %1 (%2)").arg(job.savePath, why));
}

bool TransportFailed(platform::HttpOutcome outcome)
{
    // Cancelled is not among them: a transfer stopped from this side says nothing about the
    // connection.
    return outcome == platform::HttpOutcome::Failed || outcome == platform::HttpOutcome::TimedOut;
}

// The answer's validator: its ETag, else its Last-Modified date.
QString ValidatorOf(const platform::HttpConnection& http)
{
    std::string value;
    if (http.QueryHeader(platform::HttpHeader::ETag, value) && !value.empty())
        return QString::fromStdString(value);
    if (http.QueryHeader(platform::HttpHeader::LastModified, value))
        return QString::fromStdString(value);
    return {};
}

// How many bytes of the received file at path, read chunk by chunk, match the index: the
// end of its last right chunk.
std::int64_t CheckedPrefix(const QString& path, std::int64_t size, const std::vector<ChunkEntry>& chunks,
                           const std::atomic<bool>& stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    std::int64_t good = 0;
    QByteArray piece;
    for (const ChunkEntry& chunk : chunks) {
        // A chunk only partly there is not counted: of chunks of 300000 and 500000 bytes, a file
        // of 600000 yields 300000. A stop also ends the loop early, so the result is too low then,
        // and the caller must look at the stop flag before cutting the file to it.
        if (good + chunk.length > size || stop.load())
            break;
        Sha256 sha;
        for (std::int64_t left = chunk.length; left > 0;) {
            piece = file.read(std::min(left, kCopyPiece));
            if (piece.isEmpty())
                return good;
            // Only the digest sees the bytes; the position moves on by the whole chunk once it
            // matches, so the result is always a chunk boundary.
            sha.Update(piece.constData(), static_cast<std::size_t>(piece.size()));
            left -= piece.size();
        }
        if (sha.Digest() != chunk.sha256)
            break;
        good += chunk.length;
    }
    return good;
}

} // namespace

// One range's body, fed chunk by chunk into the reuse. An answer that is not that range
// is refused, except a whole-file answer (a server that ignores ranges), whose bytes
// before the range are passed over: the rest of the file comes from it.
class OldCopyReuse::RangeSink : public platform::HttpBodySink {
public:
    RangeSink(OldCopyReuse& reuse, const platform::HttpConnection& http, std::int64_t first,
              std::int64_t last)
        : m_reuse(reuse), m_http(http), m_first(first), m_last(last)
    {
    }
    bool OnBody(const char* data, std::size_t size) override
    {
        // The headers are judged once, when the first piece of the body arrives and before any of
        // it is used.
        if (!m_checked && !Check())
            return false;
        DownloadJob& job = m_reuse.m_job;
        if (!m_reuse.m_pace(size))
            return false;
        job.fetched += static_cast<std::int64_t>(size);
        m_got += static_cast<std::int64_t>(size);
        // Surplus bytes are stopped before they reach Feed, which would otherwise take them as the
        // start of the next chunk.
        if (m_got > m_expected) {
            m_tooLong = true;
            return false;
        }
        // A whole answer's bytes before the range are the ones the file has.
        const std::size_t skip =
            static_cast<std::size_t>(std::min<std::int64_t>(m_skip, static_cast<std::int64_t>(size)));
        // The skip is used up across pieces: with m_skip 5000 and pieces of 4096, the first is
        // passed over whole, the second loses 904 bytes and 3192 are fed. Feed answers Yes to an
        // empty piece, so the transfer goes on.
        m_skip -= static_cast<std::int64_t>(skip);
        const Fed fed = m_reuse.Feed(data + skip, size - skip);
        // The passed-over bytes count as network traffic too, though they do not move the
        // position.
        m_reuse.Note(static_cast<std::int64_t>(size), job.received != job.size);
        m_wrong = fed == Fed::Wrong;
        m_writeFailed = fed == Fed::Failed;
        return fed == Fed::Yes;
    }
    bool Cancelled() override { return m_reuse.m_stop.load(); }

    bool m_checked = false;
    bool m_ranged = false; // a 206 of the range asked
    bool m_whole = false;  // a 200 of the whole file
    bool m_refused = false;
    bool m_wrong = false;
    bool m_writeFailed = false;
    bool m_tooLong = false;
    // Set by Check, so it stays 0 when no body arrives.
    int m_status = 0;

private:
    bool Check()
    {
        m_checked = true;
        const DownloadJob& job = m_reuse.m_job;
        std::int64_t status = 0, length = -1;
        std::string range;
        m_http.QueryInfo(platform::HttpInfo::StatusCode, status);
        m_status = static_cast<int>(status);
        // The header must match character for character, total included: for bytes 0 to 4095 of a
        // file of 10000 it is "bytes 0-4095/10000". A different total means another file than the
        // one listed.
        if (status == 206 && m_http.QueryHeader(platform::HttpHeader::ContentRange, range) &&
            range == "bytes " + std::to_string(m_first) + "-" + std::to_string(m_last) + "/" +
                         std::to_string(job.listedSize)) {
            m_ranged = true;
            m_expected = m_last - m_first + 1;
        } else if (status == 200 && m_http.QueryInfo(platform::HttpInfo::ContentLength, length) &&
                   length == job.listedSize) {
            // Such an answer runs on past m_last to the file's end, so Feed also fills the ranges
            // after this one, even those planned from the old copy.
            m_whole = true;
            m_skip = m_first;
            m_expected = job.listedSize;
            TraceText(QStringLiteral("服务器不按范围回答, 从 %1 字节起用整个文件的回答: %2")
                          .arg(m_first)
                          .arg(job.savePath));
        } else {
            // Only an answer that claims success but has the wrong shape ends reuse. Other
            // statuses, such as 404 or 503, leave this false, and Fetch reports an ordinary
            // failure.
            m_refused = status == 206 || status == 200;
            return false;
        }
        m_reuse.m_job.receivedFile->KeepValidator(ValidatorOf(m_http));
        return true;
    }

    OldCopyReuse& m_reuse;
    const platform::HttpConnection& m_http;
    const std::int64_t m_first;
    const std::int64_t m_last;
    std::int64_t m_expected = 0; // the body's bytes
    std::int64_t m_skip = 0;
    std::int64_t m_got = 0;
};

bool MayReuseOldCopy(const DownloadJob& job)
{
    // Each is needed later: job.chunks is the digest the index must have, listedSize is what the
    // index and the range answers are held to, and a digest of the whole file is the last check on
    // chunks copied without hashing.
    if ((job.kind != JOB_RESOURCE && job.kind != JOB_CLIENT) || job.chunks.isEmpty() || job.listedSize <= 0 ||
        (job.md5.isEmpty() && job.sha256.isEmpty()))
        return false;
    const QFileInfo old(job.savePath);
    return old.isFile() && !old.isSymLink();
}

OldCopyReuse::OldCopyReuse(DownloadJob& job, DownloadQueue& queue, const std::atomic<bool>& stop,
                           std::function<bool(std::size_t)> pace)
    : m_job(job), m_queue(queue), m_stop(stop), m_pace(std::move(pace)), m_sha(std::make_unique<Sha256>())
{
}

// Defined where Sha256 is a complete type, as deleting through m_sha requires.
OldCopyReuse::~OldCopyReuse() = default;

// Chunks already written plus the bytes of the unfinished chunk in memory. Copying, fetching and
// progress all take their place in the file from here.
std::int64_t OldCopyReuse::Pos() const { return m_job.receivedFile->Size() + m_buffer.size(); }

// The last start not beyond the offset. With starts 0, 300000, 800000, offset 300000 gives chunk
// 1, and 800000, the file's end, gives 2, one past the last chunk.
std::size_t OldCopyReuse::ChunkOf(std::int64_t offset) const
{
    const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    return static_cast<std::size_t>(next - m_starts.begin()) - 1;
}

// Counts the bytes from pos onwards that the plan takes from the old copy: what is left of the
// range holding pos, plus the sum stored for the ranges after it.
std::int64_t OldCopyReuse::ReusedFrom(std::int64_t pos) const
{
    const auto& ranges = m_plan.ranges;
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), pos,
                                        [](std::int64_t at, const ReuseRange& r) { return at < r.offset; });
    if (after == ranges.begin())
        return m_reusedAfter.empty() ? 0 : m_reusedAfter[0];
    const std::size_t i = static_cast<std::size_t>(after - ranges.begin()) - 1;
    const ReuseRange& r = ranges[i];
    // With old bytes at 0 to 100 and 150 to 200 and fetched ones between, pos 30 has 70 left here
    // and 50 after, so 120.
    const std::int64_t inRange = r.fromOld ? std::max<std::int64_t>(r.offset + r.length - pos, 0) : 0;
    return inRange + m_reusedAfter[i + 1];
}

void OldCopyReuse::Note(std::int64_t network, bool wake)
{
    // While copying, received rises by as much as this falls, so their sum stands still and only
    // fetched bytes move it.
    m_job.ahead = m_active && m_started ? ReusedFrom(Pos()) : 0;
    NoteProgress(m_queue, m_job, network, wake);
}

void OldCopyReuse::GiveUp(const QString& why)
{
    m_job.ahead = 0;
    if (!why.isEmpty())
        TraceWhole(m_job, why);
    // Attempt reads this after a failed step to tell a reuse that has ended from a failure worth
    // another try.
    m_active = false;
    DropChunk();
    m_old.close();
    if (m_job.receivedFile)
        m_job.receivedFile->Close(); // its checked prefix stays, for the whole-file path to continue
}

// Goes back to the last chunk boundary: with the buffer empty, Pos() is the received file's size
// again. m_chunk need not change, since it still names the chunk that was begun. The network count
// in job.fetched is not taken back.
void OldCopyReuse::DropChunk()
{
    m_buffer.clear();
    m_sha = std::make_unique<Sha256>();
    if (m_job.receivedFile)
        m_job.received = m_job.receivedFile->Size();
}

// Splits the data at chunk boundaries. With a chunk ending at 300000 and Pos() at 299000, a piece
// of 16384 bytes gives 1000 to finish that chunk and 15384 to begin the next. On entry m_chunk
// must be the chunk that Pos() lies in, and m_sha must have seen exactly what m_buffer holds.
OldCopyReuse::Fed OldCopyReuse::Feed(const char* data, std::size_t size)
{
    ReceivedFile& file = *m_job.receivedFile;
    while (size > 0) {
        if (m_chunk >= m_chunks.size())
            return Fed::Wrong; // beyond the file's end
        const std::int64_t end = m_starts[m_chunk + 1];
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::int64_t>(end - Pos(), static_cast<std::int64_t>(size)));
        m_buffer.append(data, static_cast<qsizetype>(take));
        m_sha->Update(data, take);
        m_job.received += static_cast<std::int64_t>(take);
        data += take;
        size -= take;
        if (Pos() < end)
            continue;
        if (m_sha->Digest() != m_chunks[m_chunk].sha256) {
            TraceText(
                QStringLiteral("块不符, 丢弃: %1, %2 字节起").arg(m_job.savePath).arg(m_starts[m_chunk]));
            // Marks this chunk to be fetched by itself, whatever the plan says, so a changed old
            // copy is not read for it again. The rest of the piece is dropped, as the position has
            // gone back.
            m_aloneAt = m_starts[m_chunk];
            DropChunk();
            return Fed::Wrong;
        }
        const bool written = file.Write(m_buffer.constData(), static_cast<std::size_t>(m_buffer.size()));
        // Must be emptied before Pos() is asked again, or the chunk would count twice, in the file
        // and in the buffer.
        m_buffer.clear();
        m_sha = std::make_unique<Sha256>();
        if (!written)
            return Fed::Failed;
        // The marked chunk has come right, so the plan applies again from the next one.
        if (m_aloneAt == m_starts[m_chunk])
            m_aloneAt = -1;
        ++m_chunk;
    }
    return Fed::Yes;
}

// On false, `refused` separates an index that is itself unusable, which ends reuse at once, from
// one this address did not deliver, which another may.
bool OldCopyReuse::FetchIndex(platform::HttpConnection& http, const QString& address, std::int64_t rate,
                              AttemptVerdict& verdict, bool& refused)
{
    refused = false;
    platform::HttpGetRequest request;
    if (!RequestOf(address + QStringLiteral(".chunks"), rate, -1, -1, request)) {
        refused = true;
        TraceWhole(m_job, QStringLiteral("index address"));
        return false;
    }
    BytesSink sink(m_stop, kMaxChunkIndexBytes, m_pace);
    std::int64_t status = 0;
    const platform::HttpOutcome outcome =
        http.Begin(request, sink) ? http.Finish() : platform::HttpOutcome::Failed;
    http.QueryInfo(platform::HttpInfo::StatusCode, status);
    verdict.status = static_cast<int>(status);
    verdict.transportFailed = TransportFailed(outcome);
    // Going over the bound makes the sink break off the transfer, so the outcome is not relied on
    // in that case; the excess counts as a refusal, not as a failed fetch.
    if (sink.m_tooLong || (outcome == platform::HttpOutcome::Complete && status == 200)) {
        if (sink.m_tooLong) {
            refused = true;
            TraceWhole(m_job, QStringLiteral("index too long"));
            return false;
        }
    } else {
        if (outcome != platform::HttpOutcome::Cancelled)
            TraceText(QStringLiteral("索引未取到: %1 (%2)").arg(address).arg(status));
        return false;
    }
    // Compared before parsing, so ReadChunkIndex only sees the exact bytes the job lists.
    if (FileDigests::OfBytes(sink.m_bytes, false, true).sha256.compare(m_job.chunks, Qt::CaseInsensitive) !=
        0) {
        refused = true;
        TraceWhole(m_job, QStringLiteral("index not the one listed"));
        return false;
    }
    QString error;
    auto chunks = ReadChunkIndex(sink.m_bytes, m_job.listedSize, &error);
    if (!chunks) {
        refused = true;
        TraceWhole(m_job, QStringLiteral("index refused: %1").arg(error));
        return false;
    }
    // Attempt takes a filled list as the sign that the index is there. With a positive listed
    // size, an accepted index has at least one chunk.
    m_chunks = std::move(*chunks);
    m_starts = ChunkStarts(m_chunks);
    return true;
}

// False means either that the stop flag is set or that GiveUp has run. After a stop m_started is
// still false, so a later attempt would go through all of this again.
bool OldCopyReuse::Start()
{
    auto oldChunks = CutFileChunks(m_job.savePath, &m_stop);
    if (!oldChunks) {
        if (!m_stop.load())
            GiveUp(QStringLiteral("old copy unreadable"));
        return false;
    }
    m_plan = PlanReuse(m_chunks, *oldChunks);
    // Moved only after PlanReuse has read the list. OldCopyHas needs it later, together with its
    // starts.
    m_oldChunks = std::move(*oldChunks);
    m_oldStarts = ChunkStarts(m_oldChunks);
    m_old.setFileName(m_job.savePath);
    if (!m_old.open(QIODevice::ReadOnly)) {
        GiveUp(QStringLiteral("old copy not opened"));
        return false;
    }
    RefineByBlocks(m_plan, m_chunks, m_old, &m_stop);
    ReceivedFile& file = *m_job.receivedFile;
    bool opened = false;
    if (file.From() > 0) {
        // A prefix of an earlier attempt or run: kept up to its last chunk that is right.
        const std::int64_t good =
            CheckedPrefix(ReceivedPathFor(m_job.savePath), file.Size(), m_chunks, m_stop);
        // The prefix may have been measured only in part, and cutting to it now would throw away
        // good bytes.
        if (m_stop.load())
            return false;
        // Each step relies on the one before, and a failure in any of them leads to an empty
        // received file below.
        opened = good > 0 && file.CutTo(good) && file.CoverPrefix(m_stop) && file.OpenToContinue();
        if (opened)
            TraceText(QStringLiteral("复用旧文件, 继续已接收的 %1 字节: %2").arg(good).arg(m_job.savePath));
    }
    if (!opened && !file.OpenFromStart(QString(), m_job.chunks)) {
        GiveUp(QStringLiteral("files not opened"));
        return false;
    }
    std::int64_t reused = 0, fetch = 0;
    for (const ReuseRange& r : m_plan.ranges) {
        // Counts only what lies beyond the kept prefix: with 60 bytes kept, a range of 0 to 100
        // has 40 left and one of 0 to 50 has none.
        const std::int64_t from = std::max<std::int64_t>(r.offset, file.Size());
        const std::int64_t left = std::max<std::int64_t>(r.offset + r.length - from, 0);
        (r.fromOld ? reused : fetch) += left;
    }
    TraceText(QStringLiteral("复用旧文件: %1, 复用 %2 字节, 下载 %3 字节 (%4 次)")
                  .arg(m_job.savePath)
                  .arg(reused)
                  .arg(fetch)
                  .arg(m_plan.FetchRequests()));
    // Entry i is the sum of old-copy bytes in range i and those after it, filled from the back.
    // Ranges of 100 old, 50 fetched and 50 old bytes give 150, 50, 50, 0; the extra last entry
    // spares ReusedFrom a special case.
    m_reusedAfter.assign(m_plan.ranges.size() + 1, 0);
    for (std::size_t i = m_plan.ranges.size(); i-- > 0;)
        m_reusedAfter[i] = m_reusedAfter[i + 1] + (m_plan.ranges[i].fromOld ? m_plan.ranges[i].length : 0);
    m_job.size = m_job.listedSize;
    // For a prefix that is already the whole file this is one past the last chunk, and Attempt
    // goes straight on to Finish.
    m_chunk = ChunkOf(file.Size());
    DropChunk();
    // Set before Note, which reports nothing ahead until then.
    m_started = true;
    Note(0, true); // the bytes to be copied count as done from here
    return true;
}

// True only if the old copy's own cut has a chunk starting exactly at oldOffset with the same
// length and digest. A match inside an old chunk does not count, and those bytes go through Feed.
bool OldCopyReuse::OldCopyHas(std::int64_t oldOffset, const ChunkEntry& chunk) const
{
    const auto at = std::lower_bound(m_oldStarts.begin(), m_oldStarts.end(), oldOffset);
    const auto i = static_cast<std::size_t>(at - m_oldStarts.begin());
    // The index is tested first, which also keeps *at from being read at the end of the list.
    if (i >= m_oldChunks.size() || *at != oldOffset) // the last start is the old copy's end
        return false;
    const ChunkEntry& old = m_oldChunks[i];
    return old.length == chunk.length && old.sha256 == chunk.sha256;
}

// False means that seeking, reading or writing failed. A chunk that proves wrong or a stop gives
// true: the loop in Attempt then finds m_aloneAt or the stop flag set.
bool OldCopyReuse::CopyFromOld(std::int64_t to, std::int64_t oldAt)
{
    if (!m_old.seek(oldAt))
        return false;
    const std::int64_t first = Pos();
    QByteArray piece;
    while (Pos() < to && m_aloneAt < 0) {
        if (m_stop.load())
            return true;
        const std::int64_t chunkEnd = m_chunk < m_chunks.size() ? m_starts[m_chunk + 1] : to;
        // The direct way needs an empty buffer, a position at the chunk's start and the whole
        // chunk inside the range; otherwise the write would overtake buffered bytes or copy beyond
        // the plan. The old offset moves in step with Pos(): from oldAt 500000 and first 300000,
        // Pos() 800000 reads at 1000000.
        if (m_buffer.isEmpty() && m_chunk < m_chunks.size() && Pos() == m_starts[m_chunk] && chunkEnd <= to &&
            OldCopyHas(oldAt + (Pos() - first), m_chunks[m_chunk])) {
            // A chunk the cut found there with this very digest: written as it is read, its
            // digest not worked out a second time. Should the old copy have changed since,
            // the file's own digests refuse it before it is placed.
            const qint64 length = m_chunks[m_chunk].length;
            m_copy.resize(length);
            if (m_old.read(m_copy.data(), length) != length ||
                !m_job.receivedFile->Write(m_copy.constData(), static_cast<std::size_t>(length)))
                return false;
            m_job.received += length;
            ++m_chunk;
            continue;
        }
        // Never reads past the chunk's end, so that the next chunk can again be tried the direct
        // way, and at most 1 MiB, so that a stop is noticed soon.
        piece = m_old.read(std::min({to - Pos(), chunkEnd - Pos(), kCopyPiece}));
        if (piece.isEmpty())
            return false;
        const Fed fed = Feed(piece.constData(), static_cast<std::size_t>(piece.size()));
        if (fed == Fed::Failed)
            return false;
        if (fed == Fed::Wrong)
            TraceText(QStringLiteral("旧文件的块已变, 改为下载: %1").arg(m_job.savePath));
    }
    Note(0, true);
    return true;
}

AttemptVerdict OldCopyReuse::Fetch(platform::HttpConnection& http, const QString& address, std::int64_t rate,
                                   std::int64_t to)
{
    AttemptVerdict verdict;
    // May lie inside a chunk: bytes buffered by an attempt that broke off are kept with their
    // running digest, and the request asks only for what follows them.
    const std::int64_t first = Pos();
    platform::HttpGetRequest request;
    if (!RequestOf(address, rate, first, to - 1, request))
        return verdict; // a mirror's address that cannot be split: another is asked
    RangeSink sink(*this, http, first, to - 1);
    const platform::HttpOutcome outcome =
        http.Begin(request, sink) ? http.Finish() : platform::HttpOutcome::Failed;
    verdict.transportFailed = TransportFailed(outcome);
    verdict.status = sink.m_status;
    verdict.wroteAny = Pos() > first;
    // A wrong chunk sends the position back to its start, possibly before `first`: from 500000
    // back to 300000 would be -200000, reported as 0.
    verdict.bytes = std::max<std::int64_t>(Pos() - first, 0);
    if (outcome == platform::HttpOutcome::Cancelled) {
        verdict.kind = AttemptVerdict::Abandoned;
        return verdict;
    }
    // When the sink itself ended the transfer, its flags name the cause, so they are examined
    // before the outcome is used to judge the range.
    if (sink.m_wrong) {
        verdict.server = AttemptVerdict::WrongBytes;
        verdict.chunkChecked = true;
        return verdict;
    }
    if (sink.m_writeFailed) {
        verdict.server = AttemptVerdict::Unjudged;
        verdict.kind = AttemptVerdict::GiveUp; // the received file cannot be written
        verdict.reasons.append(kErrorWriteFile);
        return verdict;
    }
    if (sink.m_refused || sink.m_tooLong) {
        GiveUp(QStringLiteral("server did not answer the range"));
        verdict.server = AttemptVerdict::Unjudged;
        return verdict;
    }
    // At least `to`, not exactly: a whole-file answer carries the position on to the file's end.
    if (outcome == platform::HttpOutcome::Complete && (sink.m_ranged || sink.m_whole) && Pos() >= to) {
        verdict.kind = AttemptVerdict::Done; // this range; the caller goes on
        return verdict;
    }
    TraceText(
        QStringLiteral("范围未收全: %1, %2 字节起 (%3)").arg(m_job.savePath).arg(Pos()).arg(sink.m_status));
    return verdict; // Retry, the server failing
}

AttemptVerdict OldCopyReuse::Attempt(platform::HttpConnection& http, const QString& address, int addresses,
                                     std::int64_t rate, bool& counted)
{
    counted = true;
    const auto began = std::chrono::steady_clock::now();
    const std::int64_t fetchedBefore = m_job.fetched;
    AttemptVerdict verdict;
    if (m_chunks.empty()) {
        bool refused = false;
        if (!FetchIndex(http, address, rate, verdict, refused)) {
            if (m_stop.load()) {
                verdict.kind = AttemptVerdict::Abandoned;
                return verdict;
            }
            // An index that cannot be had from this server may be had from another.
            if (!refused && ++m_indexFailures < addresses)
                return verdict;
            GiveUp(refused ? QString() : QStringLiteral("index not fetched")); // a refused one is traced
            counted = false;
            return {AttemptVerdict::Retry, {}};
        }
    }
    if (!m_started && !Start()) {
        if (m_stop.load())
            verdict.kind = AttemptVerdict::Abandoned;
        // False once Start has given up, true if it was only stopped.
        counted = m_active;
        return verdict;
    }
    ReceivedFile& file = *m_job.receivedFile;
    // A failed attempt closes the file, so a later one opens it again, continuing when it already
    // holds checked chunks.
    if (!file.IsOpen() &&
        !(file.Size() > 0 ? file.OpenToContinue() : file.OpenFromStart(QString(), m_job.chunks))) {
        GiveUp(QStringLiteral("received file not opened"));
        counted = false;
        return {AttemptVerdict::Retry, {}};
    }
    const std::int64_t size = m_job.listedSize;
    // The chunk and range are looked up anew from the position each time round, so it does not
    // matter whether the last step fell short, went back a chunk or ran beyond its range.
    while (Pos() < size) {
        if (m_stop.load()) {
            file.Close();
            return {AttemptVerdict::Abandoned, {}};
        }
        const std::int64_t pos = Pos();
        const std::size_t chunk = ChunkOf(pos);
        // A chunk that failed its digest goes before the plan and is asked for up to its own end
        // only.
        if (m_aloneAt == m_starts[chunk]) {
            verdict = Fetch(http, address, rate, m_starts[chunk + 1]);
        } else {
            const auto range =
                std::find_if(m_plan.ranges.begin(), m_plan.ranges.end(), [&](const ReuseRange& r) {
                    return r.offset <= pos && pos < r.offset + r.length;
                });
            // No range covers the position, so the size is not reached and the result below is
            // Short.
            if (range == m_plan.ranges.end())
                break;
            const std::int64_t end = range->offset + range->length;
            if (range->fromOld) {
                // The old offset moves on by as much as the range is already filled: offset 1000,
                // oldOffset 5000 and position 1200 read from 5200.
                if (!CopyFromOld(end, range->oldOffset + (pos - range->offset))) {
                    GiveUp(QStringLiteral("old copy not read"));
                    counted = false;
                    return {AttemptVerdict::Retry, {}};
                }
                continue;
            }
            verdict = Fetch(http, address, rate, end);
        }
        if (verdict.kind != AttemptVerdict::Done) {
            file.Close(); // the checked prefix stays, to be continued
            if (!m_active)
                counted = false;
            verdict.took = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - began);
            return verdict;
        }
    }
    // The old copy lies at the path the new file is to take, and where an open file cannot be
    // replaced, this handle would stand in the way.
    m_old.close();
    verdict = {};
    verdict.bytes = m_job.fetched - fetchedBefore;
    verdict.took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    // Finish is called only when every byte is there; any other position counts as Short without
    // it.
    const ReceivedFile::Result result =
        Pos() == size ? file.Finish(size, &m_stop) : ReceivedFile::Result::Short;
    if (result == ReceivedFile::Result::Placed) {
        verdict.kind = AttemptVerdict::Done;
        // A file the old copy gave whole tells nothing of the server's rate.
        verdict.server = verdict.bytes > 0 ? AttemptVerdict::Served : AttemptVerdict::Unjudged;
        return verdict;
    }
    // Finish watches the stop flag as well, so a stop has to be ruled out before its failure is
    // held against the index.
    if (m_stop.load()) {
        verdict.kind = AttemptVerdict::Abandoned;
        return verdict;
    }
    // Every chunk matched the index, yet the file did not: the index is not the file's,
    // and nothing of it can be kept.
    GiveUp(QStringLiteral("file did not check"));
    // Comes after GiveUp, which keeps the prefix and sets received to its size; here both are to
    // be gone.
    file.StartOver();
    m_job.received = 0;
    counted = false;
    return {AttemptVerdict::Retry, {}};
}
