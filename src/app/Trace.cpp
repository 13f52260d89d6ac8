#include "app/Trace.h"

#include <mutex>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include "platform/Folders.h"
#include "util/JoinPath.h"

// Operators' diagnostics: with LAUNCHER_TRACE=1 in the environment, the trace texts go,
// time-stamped, to launcher.log in the log folder, made a private folder when tracing
// starts. Without it nothing is created or written. Secrets never reach the file: the
// login signature and the password of an address are masked.

namespace {

std::mutex g_mutex;
QFile* g_log = nullptr; // open while tracing; lives until the process ends

} // namespace

QString MaskSecrets(const QString& text)
{
    // "Sign":"value" and Sign=value / Sign:value in login texts; user:password@ in addresses.
    static const QRegularExpression quoted(QStringLiteral(R"((\bSign"?\s*[=:]\s*")[^"]*)"));
    static const QRegularExpression plain(QStringLiteral(R"((\bSign"?\s*[=:]\s*)(?!")[^;,}\r\n]*)"));
    static const QRegularExpression password(QStringLiteral(R"((://[^/@:\s]*:)[^/@\s]*@)"));
    QString masked = text;
    masked.replace(quoted, QStringLiteral("\\1***"));
    masked.replace(plain, QStringLiteral("\\1***"));
    masked.replace(password, QStringLiteral("\\1***@"));
    return masked;
}

void InitTrace(const QString& logFolder)
{
    if (qgetenv("LAUNCHER_TRACE") != "1" || logFolder.isEmpty())
        return;
    QString folder = logFolder;
    while (folder.size() > 1 && folder.endsWith(NativeSeparator()))
        folder.chop(1);
    if (!platform::MakePrivateFolder(folder.toStdU16String()))
        return;
    auto* log = new QFile(JoinPath({folder, QStringLiteral("launcher.log")}));
    if (!log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        delete log;
        return;
    }
    log->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::lock_guard lock(g_mutex);
    delete g_log;
    g_log = log;
}

void TraceText(const QString& text)
{
    std::lock_guard lock(g_mutex);
    if (!g_log)
        return;
    const QString line = QStringLiteral("%1 [%2] %3\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                             .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16)
                             .arg(MaskSecrets(text));
    g_log->write(line.toUtf8());
    g_log->flush();
}
