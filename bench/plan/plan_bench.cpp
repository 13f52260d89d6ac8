// The resource plan over an installed game, as a start works it out, for bench/plan/run.sh:
//   plan_bench today  LIST           every listed file hashed (the plan before the digest
//                                    record: FileExists, then GetFileMD5, up to 8 threads)
//   plan_bench record LIST RECORD    the plan with the digest record (read, files looked
//                                    at, only changed ones hashed; written when it changed)
//   plan_bench verify LIST RECORD    --verify: the record ignored, every file hashed on all
//                                    cores, the record rebuilt; meanwhile a 10 ms timer on
//                                    this thread stands in for the window's, and its worst
//                                    lateness is printed
// LIST is md5sum's form ("digest  path" per line), so that `md5sum -c LIST` checks the same.
// Prints the number of files the plan would fetch and of files it hashed, and the plan's
// own time in seconds ("plan S": from the list in memory to the decision, the record read
// and written included; reading LIST is not, as the launcher reads its update list anyway).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include "update/CheckThread.h"
#include "update/DigestRecord.h"
#include "update/FileCheck.h"
#include "update/FileMD5.h"
#include "util/Folders.h"

namespace {

struct Listed {
    std::vector<QString> paths;
    std::vector<QString> md5s;
};

Listed ReadList(const QString& path)
{
    Listed list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.size() < 35)
            continue;
        list.md5s.push_back(QString::fromLatin1(line.left(32)));
        list.paths.push_back(QString::fromUtf8(line.mid(34)));
    }
    return list;
}

double Seconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e9; }

int Today(const Listed& list)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<char> fetch(list.paths.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < list.paths.size(); i = next++)
            fetch[i] = !FileExists(list.paths[i]) || GetFileMD5(list.paths[i]) != list.md5s[i];
    };
    const std::size_t threads =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, list.paths.size()});
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (auto& h : helpers)
        h.join();
    const double took = Seconds(timer);
    std::printf("fetch %d hashed %zu\nplan %.6f\n", static_cast<int>(std::count(fetch.begin(), fetch.end(), 1)),
                list.paths.size(), took);
    return 0;
}

void Report(const FileCheck& check, const Listed& list)
{
    int fetch = 0;
    for (std::size_t i = 0; i < list.paths.size(); ++i)
        fetch += !check.Digests()[i] || *check.Digests()[i] != list.md5s[i];
    std::printf("fetch %d hashed %zu\n", fetch, check.FilesHashed());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const Listed list = ReadList(QString::fromLocal8Bit(argv[2]));
    const QString record = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString install = QStringLiteral("/bench");
    if (mode == QLatin1String("today"))
        return Today(list);
    if (mode == QLatin1String("record")) {
        QElapsedTimer whole, phase;
        whole.start();
        phase.start();
        auto remembered = ReadDigestRecord(record, install);
        const qint64 read = phase.restart();
        FileCheck check(list.paths, std::move(remembered));
        check.Run();
        const qint64 checked = phase.restart();
        if (check.Changed())
            WriteDigestRecord(record, install, check.Remembered());
        const double took = Seconds(whole);
        std::fprintf(stderr, "record read %lld ms, check %lld ms, write %lld ms\n", static_cast<long long>(read),
                     static_cast<long long>(checked), static_cast<long long>(phase.elapsed()));
        Report(check, list);
        std::printf("plan %.6f\n", took);
        return 0;
    }
    if (mode == QLatin1String("verify")) {
        QElapsedTimer whole;
        whole.start();
        qint64 worst = 0;
        QElapsedTimer since;
        since.start();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, since.elapsed() - 10);
            since.restart();
        });
        tick.start(10);
        CheckThread thread(std::make_unique<FileCheck>(list.paths, std::nullopt),
                           [&] { QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection); });
        app.exec();
        WriteDigestRecord(record, install, thread.Check().Remembered());
        const double took = Seconds(whole);
        Report(thread.Check(), list);
        std::printf("plan %.6f\n", took);
        std::printf("latency %lld\n", static_cast<long long>(worst));
        return 0;
    }
    return 2;
}
