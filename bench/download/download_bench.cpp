// Runs our engine or our resource plan over a list, for comparison with standard tools.
//   download_bench fetch LIST   LIST lines: "<url> <save path> <size> [<md5> [<sha256>]]",
//                               paths without spaces, the size and digests as a list gives
//                               them; fetches them all with the engine (two workers, notices
//                               handled by an event loop)
//   download_bench plan SUMS    SUMS in md5sum's format ("<md5>  <path>"); works out the
//                               resource plan over those files
// Prints the result and the process's peak memory before and after the work (VmHWM).
// With MAX_RATE=<bytes per second> in the environment the queue is capped at that rate, and
// the bytes received by the end of each second since the start are printed as
// "at <s> s: <bytes>", from the engine's progress notices.
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include "app/AppDatas.h"
#include "framework/MessageTarget.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"
#include "update/UpdatePlan.h"

namespace {

long PeakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The engine checks a file's digests when its task carries them; this program is built
// against engines with and without them, to compare the two in one run.
template <typename Task>
void SetDigests(Task& task, const QStringList& row)
{
    if constexpr (requires { task.md5; })
        task.md5 = row.value(3);
    if constexpr (requires { task.sha256; })
        task.sha256 = row.value(4);
}
// Engines before the rate cap run uncapped.
template <typename Queue>
void SetMaxRate(Queue& queue, std::int64_t rate)
{
    if constexpr (requires { queue.SetMaxRate(rate); })
        queue.SetMaxRate(rate);
}
template <typename Task>
constexpr bool kChecksDigests = requires(Task task) { task.md5; };

// The lines of a text file; none when it cannot be read.
QStringList ReadLines(const QString& path)
{
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines.append(in.readLine());
    return lines;
}

QList<QStringList> ReadPairs(const QString& path, const QString& separator)
{
    QList<QStringList> rows;
    for (const QString& line : ReadLines(path)) {
        const qsizetype at = line.indexOf(separator);
        if (at > 0)
            rows.append({line.left(at), line.mid(at + separator.size())});
    }
    return rows;
}

class Window : public CMessageTarget {
public:
    int finished = 0, failed = 0, expected = 0;
    std::int64_t received = 0;
    QElapsedTimer clock;
    std::vector<std::int64_t> bySecond; // bytes received by the end of each second

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DOWNLOAD_PROGRESS) {
            const auto second = static_cast<std::size_t>(clock.elapsed() / 1000);
            while (bySecond.size() < second)
                bySecond.push_back(received);
            received += PayloadOf<WM_DOWNLOAD_PROGRESS>(lParam)->bytes;
        }
        if (message == WM_DOWNLOAD_FINISHED) {
            ++finished;
            failed += PayloadOf<WM_DOWNLOAD_FINISHED>(lParam)->state != JOB_DONE;
            if (finished == expected)
                QCoreApplication::exit(0);
        }
        (void)wParam;
        return 0;
    }
};

QList<QStringList> ReadRows(const QString& path)
{
    QList<QStringList> rows;
    for (const QString& line : ReadLines(path)) {
        const QStringList row = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (row.size() >= 3)
            rows.append(row);
    }
    return rows;
}

int Fetch(const QString& listPath)
{
    const QList<QStringList> rows = ReadRows(listPath);
    Window window;
    window.expected = static_cast<int>(rows.size());
    const long idle = PeakRssKiB();
    QElapsedTimer timer;
    timer.start();
    window.clock.start();
    const std::int64_t maxRate = qgetenv("MAX_RATE").toLongLong();
    {
        DownloadManager queue(&window);
        if (maxRate > 0)
            SetMaxRate(queue, maxRate);
        for (const QStringList& row : rows) {
            DownloadTask task{row[0], row[1], row[2].toLongLong(), JOB_RESOURCE};
            SetDigests(task, row);
            queue.AddJob(task);
        }
        queue.Start();
        if (!rows.isEmpty())
            QCoreApplication::exec();
        queue.StopAndWait();
    }
    std::printf("fetched %d files, %d failed, %lld bytes in %.3f s; peak memory KiB idle %ld, after %ld; "
                "digests checked by the engine: %s\n",
                window.finished, window.failed, static_cast<long long>(window.received), timer.elapsed() / 1000.0,
                idle, PeakRssKiB(), kChecksDigests<DownloadTask> ? "yes" : "no");
    if (maxRate > 0) {
        for (std::size_t i = 0; i < window.bySecond.size(); ++i)
            std::printf("at %zu s: %lld\n", i + 1, static_cast<long long>(window.bySecond[i]));
    }
    return window.failed == 0 && window.finished == window.expected ? 0 : 1;
}

int Plan(const QString& sumsPath)
{
    UpdateList list;
    ResourcePack pack;
    for (const QStringList& row : ReadPairs(sumsPath, QStringLiteral("  ")))
        pack.files.append(UpdateFile{row[1], 0, row[0], row[1]});
    list.packs.append(pack);
    AppDatas store;
    UpdatePlan plan(list, store);
    QElapsedTimer timer;
    timer.start();
    const auto tasks = plan.GetUpdateFiles(JOB_RESOURCE);
    std::printf("planned %lld of %lld files in %.3f s\n", static_cast<long long>(tasks.size()),
                static_cast<long long>(pack.files.size()), timer.elapsed() / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QStringLiteral("fetch"))
        return Fetch(args[2]);
    if (args.size() == 3 && args[1] == QStringLiteral("plan"))
        return Plan(args[2]);
    std::fprintf(stderr, "usage: download_bench fetch LIST | plan SUMS\n");
    return 2;
}
