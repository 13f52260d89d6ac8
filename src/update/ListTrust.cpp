/*
 * Keeps what a run knows of the list's signature and turns it into a verdict on the list.
 * ListArrived and SignatureEnded take in how the downloads ended; Check then reads the signature
 * back from disk, has CheckList judge the bytes and stores a higher serial. The key is read once,
 * at construction.
 */
#include "update/ListTrust.h"

#include <QFile>

#include "app/AppDatas.h"
#include "app/Trace.h"

namespace {

std::optional<QByteArray> ReadWhole(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns what it got before a read error, so only the error state tells a cut-off
    // file from a whole one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

ListTrust::ListTrust(AppDatas& store) : m_store(store), m_key(store.GetUpdatePublicKey()) {}

DownloadTask ListTrust::SignatureTask() const
{
    const QString listPath = m_store.GetUpdateListTempPath();
    const QString list = m_listSource.isEmpty() ? m_store.GetGameUpdateUrl() : m_listSource;
    // An empty list path stays empty rather than becoming a bare ".sig"; ReadWhole then refuses
    // it.
    DownloadTask task{SignatureUrl(list), listPath.isEmpty() ? QString() : listPath + QStringLiteral(".sig"), 0,
                      JOB_UPDATE_LIST};
    task.signature = true;
    return task;
}

bool ListTrust::SignatureWithList() const { return m_store.GetGameUpdateMirrors().isEmpty(); }

DownloadTask ListTrust::QueueSignature()
{
    m_signatureQueued = true;
    return SignatureTask();
}

bool ListTrust::IsSignature(const DownloadTask& task) const
{
    return Enabled() && m_signatureQueued && task.signature;
}

bool ListTrust::ListArrived(const QString& from)
{
    // The source is fixed once the signature is queued, so a later SignatureTask does not name
    // another server.
    if (!from.isEmpty() && !m_signatureQueued)
        m_listSource = from;
    return !Enabled() || m_signatureDone.has_value();
}

ListVerdict ListTrust::Check(const QByteArray& list, const QDateTime& now)
{
    if (!Enabled()) {
        const ListVerdict verdict;
        TraceText(QStringLiteral("更新列表未签名: ") + verdict.Describe());
        return verdict;
    }
    const std::uint64_t last = m_store.ReadListSerial();
    // Unless its download ended well the signature counts as missing, even if a file lies at that
    // path.
    const std::optional<QByteArray> signature =
        m_signatureDone.value_or(false) ? ReadWhole(SignatureTask().savePath) : std::nullopt;
    const ListVerdict verdict = CheckList(list, signature, m_key, last, now);
    TraceText((verdict.Proceeds() ? QStringLiteral("更新列表校验通过: ") : QStringLiteral("更新列表校验失败: ")) +
              verdict.Describe());
    if (verdict.reason == ListVerdict::Accepted && verdict.version.serial > last)
        m_store.WriteListSerial(verdict.version.serial);
    return verdict;
}
