/*
 * Takes a body from the transport piece by piece, gathers it into chunks and passes them to the
 * subclass's Write, then turns the way the transfer ended into a verdict. The first piece triggers
 * the header check and the opening of the target; later ones meet the size limit and the rate cap
 * before they are buffered or written. Buffered bytes count in m_filled and written ones in the
 * job's received, and the two together are held against the limit. Finish must come last, because
 * it writes the remaining partial chunk before the subclass judges the result.
 */
#include "update/BodySink.h"

#include <algorithm>
#include <cstring>

#include <QDateTime>
#include <QDir>

#include "app/Trace.h"
#include "update/CDownloadThread.h"
#include "update/DownloadQueue.h"
#include "update/DownloadTask.h"
#include "update/JobAttempts.h"
#include "update/JobNotices.h"
#include "update/MirrorPool.h"
#include "update/RetryPacing.h"
#include "util/Folders.h"
#include "util/JoinPath.h"
#include "util/SplitString.h"

namespace {

constexpr std::size_t kChunk = CDownloadThread::kChunkSize;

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
        // For /a/b/f the path grows as /, /a/ and /a/b/. mkdir makes a single level, so each
        // parent has to be there before its child.
        path += pieces[i] + sep;
        if (i == 0 || FolderExists(path))
            continue;
        TraceText(QStringLiteral("目录不存在, 创建目录: %1").arg(path));
        QDir().mkdir(path);
    }
}

} // namespace

BodySink::BodySink(const Setup& setup)
    : m_http(setup.http), m_stop(setup.stop), m_job(setup.job), m_from(setup.from), m_worker(setup.worker),
      m_queue(setup.queue), m_chunk(setup.chunk), m_at(setup.at)
{
    // Left empty for a job without mirrors, which switches off both the no-answer test and the
    // pace test. Otherwise m_at is an index into this list.
    if (!m_job.mirrors.isEmpty())
        m_addresses = AddressesOf(m_job);
}

void BodySink::Started()
{
    // Restarts both clocks, so time a request spent waiting after being sent ahead is not held
    // against the server.
    m_started = m_lastPaceCheck = std::chrono::steady_clock::now();
    m_running = true;
}

std::chrono::microseconds BodySink::Took() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 m_started);
}

bool BodySink::Accept()
{
    // Set before anything can fail, so the headers are judged once and a refusal stays a refusal:
    // m_open remains false and later pieces are turned away.
    m_checked = true;
    AnswerFacts answer;
    std::int64_t number = 0;
    if (!m_http.QueryInfo(platform::HttpInfo::StatusCode, number))
        return false;
    answer.status = m_status = static_cast<int>(std::clamp<std::int64_t>(number, 0, 999));
    if (m_http.QueryInfo(platform::HttpInfo::ContentLength, number))
        answer.length = number;
    if (std::string range; m_http.QueryHeader(platform::HttpHeader::ContentRange, range))
        answer.contentRange = range;
    // Only a 200 gives m_length a value other than 0; a continuing 206 leaves it at 0, while
    // m_most is the whole listed size and not just the part still to come.
    const AnswerCheck check = CheckAnswer(answer, {m_job.kind == JOB_UPDATE_LIST, m_job.listedSize, m_from});
    m_length = check.length;
    m_most = check.most;
    if (check.take == AnswerCheck::TooLong)
        TraceText(QStringLiteral("文件长度超出列表所给大小: %1 > %2").arg(m_length).arg(m_most));
    m_open = Open(check);
    if (m_open)
        m_localFault = false;
    return m_open;
}

void BodySink::MakeFolders() const
{
    TraceText(QStringLiteral("开始检查文件目录"));
    CreateFolders(m_job.savePath);
}

bool BodySink::OnBody(const char* data, std::size_t size)
{
    if (!m_checked && !Accept())
        return false;
    if (!m_open)
        return false;
    // Buffered bytes are counted as well, since received moves only on a write. With a limit of
    // 100000, 65536 received and 30000 buffered, a piece of 5000 makes 100536 and is refused
    // whole.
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
        // Allowed only with an empty buffer, or these bytes would overtake the buffered ones. With
        // 10 bytes waiting, a piece of kChunk + 5 first fills the buffer with kChunk - 10, which
        // is written, and the last 15 are buffered.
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

bool BodySink::Cancelled()
{
    if (m_worker.StopRequested())
        return true;
    // Silence is judged only between Started and the header check; once body bytes have come,
    // FarSlower watches the server instead.
    if (m_addresses.isEmpty() || !m_running || m_checked ||
        !m_queue.Mirrors().NoAnswer(m_addresses, m_at, Took()))
        return false;
    TraceText(QStringLiteral("镜像无应答, 换用其他镜像: %1").arg(m_addresses[m_at]));
    m_noAnswer = true;
    return true;
}

bool BodySink::WriteChunk()
{
    if (m_filled == 0)
        return true;
    const bool ok = WriteChunk(m_chunk, m_filled);
    // Emptied after a failed write too, so the same bytes are not tried again.
    m_filled = 0;
    return ok;
}

bool BodySink::WriteChunk(const char* data, std::size_t size)
{
    // A stop returns without setting m_writeFailed, so Finish does not take it for a local fault.
    if (m_worker.StopRequested())
        return false;
    if (!Write(data, size)) {
        m_writeFailed = true;
        m_lastChunkWritten = false;
        return false;
    }
    m_lastChunkWritten = true;
    m_wroteAny = true;
    // Counted only after a successful write. The pace is asked about last, so the chunk that ends
    // a slow attempt is still kept and counted.
    m_job.received += static_cast<std::int64_t>(size);
    m_job.fetched += static_cast<std::int64_t>(size);
    NoteProgress(m_queue, m_job, static_cast<std::int64_t>(size), m_job.received != m_job.size);
    return !FarSlower();
}

AttemptVerdict BodySink::Finish(platform::HttpOutcome outcome)
{
    AttemptVerdict verdict;
    verdict.transportFailed =
        outcome == platform::HttpOutcome::Failed || outcome == platform::HttpOutcome::TimedOut || m_noAnswer;
    // The verdict keeps its defaults here, Retry and Failing, so the job may go on from another
    // server.
    if (m_noAnswer)
        return verdict; // nothing was taken from the answer; the server failed
    // An answer without body bytes never reached OnBody, so its headers are checked now.
    // Retry-After is read only on this path, where nothing was opened.
    if ((!m_checked && !Accept()) || !m_open) {
        verdict.status = m_status;
        verdict.retryAfter = RetryAfter();
        if (m_localFault)
            verdict.server = AttemptVerdict::Unjudged;
        return verdict;
    }
    verdict.status = m_status;
    bool ok = outcome == platform::HttpOutcome::Complete;
    // This last write can itself set m_writeFailed, which is why that flag is tested again below.
    if (!m_writeFailed && !WriteChunk())
        ok = false;
    // A transfer the sink ended itself gets no read error notice.
    if (outcome != platform::HttpOutcome::Complete && outcome != platform::HttpOutcome::StoppedBySink)
        verdict.reasons.append(kErrorInternetReadFile);
    if (m_writeFailed || m_tooLong) {
        ok = false;
        verdict.server = AttemptVerdict::Unjudged;
    }
    Conclude(verdict, ok);
    return verdict;
}

bool BodySink::FarSlower()
{
    // A file that has just become whole is not given up, however slow its server was.
    if (m_addresses.isEmpty() || m_job.received == m_job.size)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastPaceCheck < std::chrono::seconds(1))
        return false;
    m_lastPaceCheck = now;
    // Only this attempt's bytes count: one that began at 4000000 and stands at 4600000 is judged
    // on 600000 bytes over its own time.
    m_tooSlow = m_queue.Mirrors().FarSlower(m_addresses, m_at, m_job.received - m_from, Took());
    if (m_tooSlow)
        TraceText(QStringLiteral("镜像太慢, 换用其他镜像: %1").arg(m_addresses[m_at]));
    return m_tooSlow;
}

std::optional<std::int64_t> BodySink::RetryAfter() const
{
    std::string value;
    if (!m_http.QueryHeader(platform::HttpHeader::RetryAfter, value))
        return std::nullopt;
    // The header may hold seconds or an HTTP date, and a date needs the current UTC time to become
    // a wait.
    return ParseRetryAfter(QString::fromStdString(value), QDateTime::currentDateTimeUtc());
}
