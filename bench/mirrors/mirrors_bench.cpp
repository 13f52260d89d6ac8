// Runs the download engine over files that each have several addresses, in one queue (one
// run, so one pool of what the servers have shown).
//   mirrors_bench LIST   LIST lines: "<save path> <size> <md5> <address> [<address>...]",
//                        without spaces inside a field; the first address is the listed one,
//                        the others its mirrors
// Prints the files fetched and failed and the time.
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include "framework/MessageTarget.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"

namespace {

class Window : public CMessageTarget {
public:
    int finished = 0, failed = 0, expected = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override
    {
        if (message == WM_DOWNLOAD_FINISHED) {
            ++finished;
            failed += NoticeOf(lParam)->state != JOB_DONE;
            if (finished == expected)
                QCoreApplication::exit(0);
        }
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirrors_bench LIST\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    QList<DownloadTask> tasks;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList row = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (row.size() < 4)
            continue;
        DownloadTask task{row[3], row[0], row[1].toLongLong(), JOB_RESOURCE, row[2]};
        task.mirrors = row.mid(4);
        tasks.append(task);
    }
    Window window;
    window.expected = static_cast<int>(tasks.size());
    QElapsedTimer timer;
    timer.start();
    {
        DownloadManager queue(&window);
        for (const DownloadTask& task : tasks)
            queue.AddJob(task);
        queue.Start();
        if (!tasks.isEmpty())
            QCoreApplication::exec();
        queue.StopAndWait();
    }
    std::printf("fetched %d files, %d failed in %.3f s\n", window.finished, window.failed, timer.elapsed() / 1000.0);
    return window.failed == 0 && window.finished == window.expected ? 0 : 1;
}
