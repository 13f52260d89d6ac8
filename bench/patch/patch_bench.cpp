// Runs the download engine on one listed resource, as the launcher does, and tells where the
// time went until the verified file stood at its save path.
//   patch_bench URL SAVE_PATH SIZE MD5 SHA256 [CHUNKS]
// With CHUNKS (the SHA-256 of the file's chunk index `<URL>.chunks`) and an older copy at
// SAVE_PATH the engine reuses what that copy shares with the new file; without, it fetches
// the whole file. Prints one line:
//   ok <seconds> network <bytes> reused <bytes> first <s> copy <s> fetch <s> check <s>
// first: from the start to the file's first progress (the index fetched and the old copy cut,
// or the first bytes of a whole download); copy / fetch: the time up to each progress notice
// of copied (no network bytes) / fetched bytes, added up; check: from the last progress to
// the file's placing (the read-back and the rename). The rest goes to setting up the queue.
// The engine's progress notices are the only source: no step of it is timed from inside.
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "framework/MessageTarget.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"

namespace {

class Window : public CMessageTarget {
public:
    QElapsedTimer clock;
    bool done = false, finished = false;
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
            if (!finished && first < 0)
                first = now;
            else if (!finished)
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
    Window window;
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
    std::printf("ok %.3f network %lld reused %lld first %.3f copy %.3f fetch %.3f check %.3f\n", Seconds(window.end),
                static_cast<long long>(window.network), static_cast<long long>(window.reused),
                Seconds(window.first < 0 ? 0 : window.first), Seconds(window.copy), Seconds(window.fetch),
                Seconds(check));
    return 0;
}
