/*
 * Puts an answer's body into the job's received file and turns the outcome into a verdict on the
 * attempt. Open decides from the checked answer whether to continue the file, start it anew or
 * take nothing; Write passes the bytes on; Conclude has the file finished and sets how the server
 * is to be judged. m_localFault is set only where a path or file could not be used, not where the
 * answer was unfit.
 */
#include "update/FileSink.h"

#include "app/Trace.h"
#include "update/CDownloadThread.h"
#include "update/DownloadJob.h"
#include "update/DownloadMessages.h"
#include "update/ReceivedFile.h"

bool FileSink::Open(const AnswerCheck& check)
{
    ReceivedFile& file = *m_job.receivedFile;
    switch (check.take) {
    case AnswerCheck::Refused:
    case AnswerCheck::TooLong:
        return false;
    case AnswerCheck::StartOver:
        TraceText(QStringLiteral("续传被拒绝, 从头接收: %1").arg(m_job.savePath));
        file.StartOver();
        return false;
    case AnswerCheck::Continues:
        if (!SavePathUsable())
            return false;
        if (!file.OpenToContinue()) {
            file.StartOver();
            m_localFault = true;
            return false;
        }
        m_job.size = check.size;
        // Counted from where the body begins, so the bytes already held are included; a whole
        // answer counts from 0.
        m_job.received = m_from;
        return true;
    case AnswerCheck::Whole:
        break;
    }
    if (!SavePathUsable())
        return false;
    m_job.size = check.size;
    m_job.received = 0;
    // A whole answer for the listed file, larger than a chunk, may be continued later.
    const bool kept =
        m_length == m_job.listedSize && m_length > static_cast<std::int64_t>(CDownloadThread::kChunkSize);
    // An answer that is not kept goes in with an empty validator, as does one whose server does
    // not offer byte ranges.
    if (!file.OpenFromStart(kept ? Validator() : QString())) {
        TraceText(QStringLiteral("无法创建文件: %1").arg(ReceivedPathFor(m_job.savePath)));
        file.StartOver();
        m_localFault = true;
        return false;
    }
    return true;
}

bool FileSink::Write(const char* data, std::size_t size) { return m_job.receivedFile->Write(data, size); }

void FileSink::Conclude(AttemptVerdict& verdict, bool /*ok*/)
{
    if (m_tooLong) {
        m_job.receivedFile->StartOver(); // not the listed file
        return;
    }
    const ReceivedFile::Result result = m_job.receivedFile->Finish(m_job.size, &m_stop);
    // JobAttempts::Report holds WrongBytes against servers whose bytes went into the file, and
    // Unjudged against none: a file that could not be put in place says nothing about the server.
    if (result == ReceivedFile::Result::Mismatch)
        verdict.server = AttemptVerdict::WrongBytes;
    if (result == ReceivedFile::Result::NotPlaced)
        verdict.server = AttemptVerdict::Unjudged;
    if (result == ReceivedFile::Result::Short && m_lastChunkWritten)
        verdict.reasons.append(kErrorWriteFile);
    if (result == ReceivedFile::Result::NotPlaced)
        TraceText(QStringLiteral("无法替换文件: %1").arg(m_job.savePath));
    // A file listed empty is placed from an empty body.
    if (result == ReceivedFile::Result::Placed && (m_wroteAny || m_job.size == 0)) {
        verdict.kind = AttemptVerdict::Done;
        verdict.server = AttemptVerdict::Served;
    }
    // Comes last, as it replaces the server judgement made above unless the file is done after
    // all.
    if (m_tooSlow && verdict.kind != AttemptVerdict::Done)
        verdict.server = AttemptVerdict::Slower;
}

bool FileSink::SavePathUsable()
{
    MakeFolders();
    if (SavePathTakesAFile(m_job.savePath))
        return true;
    TraceText(QStringLiteral("无法创建文件: %1").arg(m_job.savePath));
    m_localFault = true;
    return false;
}

QString FileSink::Validator() const
{
    std::string ranges, value;
    if (!m_http.QueryHeader(platform::HttpHeader::AcceptRanges, ranges) ||
        QString::fromStdString(ranges).trimmed().compare(QLatin1String("bytes"), Qt::CaseInsensitive) != 0)
        return {};
    if (m_http.QueryHeader(platform::HttpHeader::ETag, value) && !value.empty())
        return QString::fromStdString(value);
    if (m_http.QueryHeader(platform::HttpHeader::LastModified, value))
        return QString::fromStdString(value);
    return {};
}
