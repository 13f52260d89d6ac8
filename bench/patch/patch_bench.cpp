// Runs the download engine on one listed resource, as the launcher does, and tells where the
// time went until the verified file stood at its save path.
//   patch_bench URL SAVE_PATH SIZE MD5 SHA256 [CHUNKS]
// With CHUNKS (the SHA-256 of the file's chunk index `<URL>.chunks`) and an older copy at
// SAVE_PATH the engine reuses what that copy shares with the new file; without, it fetches
// the whole file. Prints one line:
//   ok <seconds> network <bytes> reused <bytes> first <s> copy <s> fetch <s> check <s>
// first: from the start to the reuse plan's trace line (the index fetched and the old copy
// cut), or without one to the first progress (the first bytes of a whole download); copy /
// fetch: the time from there up to each progress notice of copied (no network bytes) /
// fetched bytes, added up; check: from the last progress to the file's placing (the digests
// catching up, the read-back and the rename over the old copy). The rest goes to setting up
// the queue. The engine's trace and progress notices are the only sources: no step of it
// is timed from inside.
#include <cstdio>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "app/Trace.h"
#include "framework/MessageTarget.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"

namespace {

class Window : public CMessageTarget {
public:
    QElapsedTimer clock;
    bool done = false, finished = false, firstFetched = false;
    std::int64_t network = 0, reused = 0;
    qint64 first = -1, last = 0, end = 0, copy = 0, fetch = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override
    {
        if (message == WM_DOWNLOAD_PROGRESS) {
            const DownloadNotice& notice = *PayloadOf<WM_DOWNLOAD_PROGRESS>(lParam);
            // The notice of the file's last piece comes after FINISHED: its bytes count,
            // its time went to the check.
            const qint64 now = clock.nsecsElapsed();
            if (!finished && first < 0) {
                first = now;
                firstFetched = notice.network > 0;
            } else if (!finished)
                (notice.network > 0 ? fetch : copy) += now - last;
            if (!finished)
                last = now;
            network += notice.network;
            if (notice.network == 0)
                reused += notice.bytes;
        }
        if (message == WM_DOWNLOAD_FINISHED) {
            end = clock.nsecsElapsed();
            finished = true;
            done = PayloadOf<WM_DOWNLOAD_FINISHED>(lParam)->state == JOB_DONE;
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
        return 0;
    }
};

double Seconds(qint64 nsecs)
{
    return static_cast<double>(nsecs) / 1e9;
}

// When the trace in folder says the reuse plan was made, in nanoseconds since `start`; -1
// when it does not.
qint64 PlannedAt(const QString& folder, const QDateTime& start)
{
    QFile log(folder + QStringLiteral("/launcher.log"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (!text.contains(QStringLiteral("复用旧文件: ")))
            continue;
        const QDateTime at = QDateTime::fromString(text.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
        return at.isValid() ? start.msecsTo(at) * 1000000 : -1;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6 && args.size() != 7) {
        std::fprintf(stderr, "usage: patch_bench URL SAVE_PATH SIZE MD5 SHA256 [CHUNKS]\n");
        return 2;
    }
    DownloadTask task{args[1], args[2], args[3].toLongLong(), JOB_RESOURCE, args[4], args[5]};
    task.chunks = args.value(6);
    // The engine's trace tells when the old copy had been cut.
    QTemporaryDir traceFolder;
    qputenv("LAUNCHER_TRACE", "1");
    InitTrace(traceFolder.path() + QStringLiteral("/log"));
    Window window;
    const QDateTime started = QDateTime::currentDateTime();
    window.clock.start();
    {
        DownloadManager queue(&window);
        queue.AddJob(task);
        queue.Start();
        QCoreApplication::exec();
        queue.StopAndWait();
    }
    const qint64 total = window.clock.nsecsElapsed();
    if (!window.finished || !window.done) {
        std::printf("failed after %.3f s\n", Seconds(total));
        return 1;
    }
    const qint64 check = window.end - window.last;
    // Up to the plan the index and the cut; from it to the first progress the first range.
    const qint64 planned = PlannedAt(traceFolder.path() + QStringLiteral("/log"), started);
    if (planned >= 0 && planned <= window.first) {
        (window.firstFetched ? window.fetch : window.copy) += window.first - planned;
        window.first = planned;
    }
    std::printf("ok %.3f network %lld reused %lld first %.3f copy %.3f fetch %.3f check %.3f\n", Seconds(window.end),
                static_cast<long long>(window.network), static_cast<long long>(window.reused),
                Seconds(window.first < 0 ? 0 : window.first), Seconds(window.copy), Seconds(window.fetch),
                Seconds(check));
    return 0;
}
