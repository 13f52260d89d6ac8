#include "app/Trace.h"

#include <memory>
#include <mutex>

#include <QDateTime>
#include <QFile>
#include <QThread>

#include "app/SecretMask.h"
#include "platform/Folders.h"
#include "util/JoinPath.h"

// Operators' diagnostics: with LAUNCHER_TRACE=1 in the environment, the trace texts go,
// time-stamped, to launcher.log in the log folder, made a private folder when tracing
// starts. Without it nothing is created or written. Secrets never reach the file, and the
// file is bounded: a full log is moved aside to launcher.log.1 and a new one begun.

namespace {

std::mutex g_mutex;
QFile* g_log = nullptr; // open while tracing; lives until the process ends

QFile* OpenLog(const QString& path)
{
    auto log = std::make_unique<QFile>(path);
    if (!log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return nullptr;
    log->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return log.release();
}

// Under the lock. A log that has reached the limit becomes the older log and a new one is
// begun; the folder is the user's private one, so nothing can be swapped in meanwhile.
// Should the full log stay in place, tracing stops rather than grow it.
void KeepBounded()
{
    if (!g_log || g_log->size() < kTraceLogLimit)
        return;
    const QString path = g_log->fileName();
    const QString older = path + QStringLiteral(".1");
    delete g_log;
    g_log = nullptr;
    QFile::remove(older);
    if (!QFile::rename(path, older))
        QFile::remove(path);
    g_log = OpenLog(path);
    if (g_log && g_log->size() >= kTraceLogLimit) {
        delete g_log;
        g_log = nullptr;
    }
}

QString CutToLimit(QString text)
{
    if (text.size() <= kTraceTextLimit)
        return text;
    const qsizetype total = text.size();
    qsizetype keep = kTraceTextLimit;
    if (text[keep - 1].isHighSurrogate())
        --keep;
    text.truncate(keep);
    return text + QStringLiteral(" ... (%1 characters cut)").arg(total - keep);
}

} // namespace

bool TraceRequested() { return qgetenv("LAUNCHER_TRACE") == "1"; }

void InitTrace(const QString& logFolder)
{
    if (!TraceRequested() || logFolder.isEmpty())
        return;
    QString folder = logFolder;
    while (folder.size() > 1 && folder.endsWith(NativeSeparator()))
        folder.chop(1);
    if (!platform::MakePrivateFolder(folder.toStdU16String()))
        return;
    QFile* log = OpenLog(JoinPath({folder, QStringLiteral("launcher.log")}));
    if (!log)
        return;
    std::lock_guard lock(g_mutex);
    delete g_log;
    g_log = log;
    KeepBounded(); // a full log of an earlier run is moved aside first
}

void TraceText(const QString& text)
{
    std::lock_guard lock(g_mutex);
    if (!g_log)
        return;
    const QString line = QStringLiteral("%1 [%2] %3\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                             .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16)
                             .arg(CutToLimit(MaskSecrets(text)));
    g_log->write(line.toUtf8());
    g_log->flush();
    KeepBounded();
}
