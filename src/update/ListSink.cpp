#include "update/ListSink.h"

#include "app/Trace.h"
#include "update/DownloadJob.h"
#include "update/DownloadMessages.h"

bool ListSink::Open(const AnswerCheck& check)
{
    if (check.take != AnswerCheck::Whole)
        return false;
    MakeFolders();
    m_job.size = check.size;
    m_job.received = 0;
    m_list =
        platform::OutputFile::Create(m_job.savePath.toStdU16String(), platform::OutputFile::Mode::Replace);
    if (m_list)
        return true;
    TraceText(QStringLiteral("无法创建文件: %1").arg(m_job.savePath));
    m_localFault = true;
    return false;
}

bool ListSink::Write(const char* data, std::size_t size) { return m_list->Write(data, size); }

void ListSink::Conclude(AttemptVerdict& verdict, bool ok)
{
    // Catches a body that ended early, or a read error after some chunks.
    if (m_lastChunkWritten && m_length >= 0 && m_list->Size() != m_length) {
        verdict.reasons.append(kErrorWriteFile);
        ok = false;
    }
    ok = ok && m_wroteAny;
    const bool committed = !ok || m_list->Commit();
    m_list.reset(); // a list not committed is dropped, the one before stays
    if (ok && committed) {
        verdict.kind = AttemptVerdict::Done;
        verdict.server = AttemptVerdict::Served;
    }
}
