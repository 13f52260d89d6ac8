// A resource with a chunk index listed, fetched over an older copy at its save path,
// against the operator server: what the old copy shares is copied, only the rest comes by
// range, and every way the reuse cannot go ahead ends in the whole file, without an error.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "NoticeRecorder.h"
#include "support/ChildProcess.h"
#include "support/OperatorServer.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "update/ChunkCutter.h"
#include "update/ChunkIndex.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"
#include "update/FileChunks.h"
#include "update/FileDigests.h"
#include "update/ReceivedFile.h"
#include "update/ReusePlan.h"

namespace {

constexpr qsizetype kSize = 24 * 1024 * 1024; // some 24 chunks

QByteArray RandomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(gen());
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Outcome {
    bool allDone = false;
    QByteArray placed;
    qint64 fileSent = 0;  // body bytes the server sent of the file
    qint64 indexSent = 0; // and of its index
    int fileRequests = 0;
    int errors = 0;
    std::int64_t countedDone = 0; // bytes the progress notices counted as done
    std::int64_t network = 0;     // bytes they counted as fetched
    std::int64_t doneBeforeFetch = 0; // counted as done before the first fetched bytes
    int lastPercent = -1;
};

// Serves newBytes as /r.bin with its index as the operator's tool writes it (its listed
// digest replaced by listedIndex when given; of version 1 with `withoutBlocks`), puts
// oldBytes at the save path (none: empty and `noOld`), and fetches the resource.
Outcome Fetch(const QByteArray& newBytes, const QByteArray& oldBytes, bool noOld,
              const QString& listedIndex = {}, const QJsonObject& fault = {}, const QJsonObject& indexFault = {},
              bool withoutBlocks = false)
{
    IsolatedEnv env;
    const QString served = env.Path(QStringLiteral("srv/r.bin"));
    EXPECT_TRUE(WriteFile(served, newBytes));
    const std::uint32_t blockLength = withoutBlocks ? 0 : BlockLengthFor(newBytes.size());
    const QByteArray index = WriteChunkIndex(newBytes.size(), *CutFileChunks(served, nullptr, blockLength), blockLength);
    EXPECT_TRUE(WriteFile(served + QStringLiteral(".chunks"), index));
    const QString dest = env.Path(QStringLiteral("game/r.bin"));
    if (!noOld) {
        EXPECT_TRUE(WriteFile(dest, oldBytes));
    }

    OperatorServer server(env.Path(QStringLiteral("srv")));
    EXPECT_NE(server.Port(), 0);
    if (!fault.isEmpty())
        server.Fault(QStringLiteral("/r.bin"), fault);
    if (!indexFault.isEmpty())
        server.Fault(QStringLiteral("/r.bin.chunks"), indexFault);
    NoticeRecorder window;
    DownloadManager queue(&window);
    const FileDigests::Result digests = FileDigests::OfBytes(newBytes, true, true);
    DownloadTask task{server.Url(QStringLiteral("/r.bin")),
                      dest,
                      newBytes.size(),
                      JOB_RESOURCE,
                      digests.md5,
                      digests.sha256};
    task.chunks = listedIndex.isEmpty() ? FileDigests::OfBytes(index, false, true).sha256 : listedIndex;
    queue.AddJob(task);
    queue.Start();
    Outcome out;
    EXPECT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_ALLDONE) > 0; }));
    queue.StopAndWait();
    out.allDone = window.Of(WM_DOWNLOAD_ALLDONE).back().lParam == 1;
    QFile placed(dest);
    if (placed.open(QIODevice::ReadOnly))
        out.placed = placed.readAll();
    out.fileSent = server.Sent(QStringLiteral("/r.bin"));
    out.indexSent = server.Sent(QStringLiteral("/r.bin.chunks"));
    out.fileRequests = server.Count(QStringLiteral("/r.bin"));
    out.errors = window.CountOf(WM_DOWNLOAD_ERROR);
    for (const Notice& n : window.Of(WM_DOWNLOAD_PROGRESS)) {
        if (out.network == 0 && n.network == 0)
            out.doneBeforeFetch += n.bytes;
        out.countedDone += n.bytes;
        out.network += n.network;
        out.lastPercent = n.percent;
    }
    return out;
}

} // namespace

TEST(ChunkReuse, OldCopyGivesWhatItShares)
{
    const QByteArray base = RandomBytes(kSize, 1);
    QByteArray inserted = base;
    inserted.insert(11 * 1024 * 1024, RandomBytes(100 * 1024, 2));
    QByteArray overwritten = base;
    overwritten.replace(13 * 1024 * 1024, 10 * 1024, RandomBytes(10 * 1024, 3));
    QByteArray lastByte = base;
    lastByte[lastByte.size() - 1] = static_cast<char>(~lastByte.back());
    struct Case {
        const char* name;
        QByteArray newBytes;
        qint64 mostFetched; // of the file's bytes
        bool withoutBlocks = false;
    };
    // With block digests an edit costs the blocks it touches; without (an index of
    // version 1), the chunks.
    const qint64 block = BlockLengthFor(kSize);
    const Case cases[] = {
        {"identical", base, 0},
        {"insert", inserted, 100 * 1024 + 2 * block},
        {"overwrite", overwritten, 2 * block},
        {"last byte", lastByte, block},
        {"overwrite, index of version 1", overwritten, 2 * kChunkMax, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = Fetch(c.newBytes, base, false, {}, {}, {}, c.withoutBlocks);
        EXPECT_TRUE(out.allDone);
        EXPECT_EQ(out.placed, c.newBytes);
        EXPECT_EQ(out.errors, 0);
        EXPECT_GT(out.indexSent, 0);
        EXPECT_LE(out.fileSent, c.mostFetched);
        if (c.withoutBlocks) {
            EXPECT_GT(out.fileSent, kChunkMin);
        }
        EXPECT_LT(out.fileSent, c.newBytes.size() / 2);
        // Progress counts the whole file as done, of which only the fetched bytes came over
        // the network.
        EXPECT_EQ(out.countedDone, c.newBytes.size());
        EXPECT_EQ(out.network, out.fileSent);
        // What the old copy gives counts as done before anything is fetched, so the time
        // left is that of the bytes to fetch.
        EXPECT_EQ(out.doneBeforeFetch, c.newBytes.size() - out.fileSent);
        EXPECT_EQ(out.lastPercent, 100);
    }
}

TEST(ChunkReuse, EveryFallbackFetchesTheWholeFile)
{
    const QByteArray base = RandomBytes(kSize, 4);
    QByteArray changed = base;
    changed.replace(1024 * 1024, 4096, RandomBytes(4096, 5));
    struct Case {
        const char* name;
        bool noOld;
        QString listedIndex;
        QJsonObject fault;
        int requests; // of the file (0: not told)
    };
    const QString wrongIndex(64, QLatin1Char('0'));
    const Case cases[] = {
        {"no old copy", true, {}, {}, 1},
        {"wrong index", false, wrongIndex, {}, 1},
        // The whole-file answer to the range is used from the range on: no second request.
        {"server ignores ranges", false, {}, QJsonObject{{"fault", "ignorerange"}}, 1},
        {"wrong bytes in a range", false, {}, QJsonObject{{"fault", "wrongbytes"}, {"times", 1}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = Fetch(changed, base, c.noOld, c.listedIndex, c.fault);
        EXPECT_TRUE(out.allDone);
        EXPECT_EQ(out.placed, changed);
        EXPECT_EQ(out.errors, 0);
        if (c.requests > 0) {
            EXPECT_EQ(out.fileRequests, c.requests);
        }
        // Whatever happened, no more than the whole file and its index and 1 %.
        EXPECT_LE(out.fileSent, changed.size() + changed.size() / 100);
        std::printf("[ figures ] %s: file bytes sent %lld of %lld, index %lld\n", c.name,
                    static_cast<long long>(out.fileSent), static_cast<long long>(changed.size()),
                    static_cast<long long>(out.indexSent));
    }
}

TEST(ChunkReuse, MissingIndexFetchesTheWholeFile)
{
    const QByteArray base = RandomBytes(kSize, 6);
    const Outcome out = Fetch(base, base, false, {}, {}, QJsonObject{{"fault", "status"}, {"status", 404}});
    EXPECT_TRUE(out.allDone);
    EXPECT_EQ(out.placed, base);
    EXPECT_EQ(out.errors, 0);
    EXPECT_EQ(out.fileSent, base.size());
    EXPECT_EQ(out.fileRequests, 1);
}

TEST(ChunkReuse, UnrelatedOldCopyFetchesEveryChunkInOneRange)
{
    const QByteArray bytes = RandomBytes(kSize, 7);
    const Outcome out = Fetch(bytes, RandomBytes(kSize, 8), false);
    EXPECT_TRUE(out.allDone);
    EXPECT_EQ(out.placed, bytes);
    EXPECT_EQ(out.fileSent, bytes.size());
    EXPECT_EQ(out.fileRequests, 1);
}

namespace {

// The ranges a fetch from oldBytes to newBytes asks for, as the launcher plans them.
ReusePlan PlanOf(const IsolatedEnv& env, const QByteArray& newBytes, const QByteArray& oldBytes)
{
    const auto newChunks = CutFileChunks(env.WriteFile(QStringLiteral("plan/new"), newBytes));
    const auto oldChunks = CutFileChunks(env.WriteFile(QStringLiteral("plan/old"), oldBytes));
    return PlanReuse(*newChunks, *oldChunks);
}

// The Range header of each request the server had for the target, in order.
QStringList RangesAsked(OperatorServer& server, const QString& target)
{
    QStringList out;
    for (const auto& r : server.Requests()) {
        const QJsonObject request = r.toObject();
        if (request[QStringLiteral("target")].toString() == target)
            out << request[QStringLiteral("headers")].toObject()[QStringLiteral("Range")].toString();
    }
    return out;
}

QString RangeText(std::int64_t first, std::int64_t last)
{
    return QStringLiteral("bytes=%1-%2").arg(first).arg(last);
}

// newBytes served as /r.bin with its index, oldBytes at the save path; runs of the
// launcher's download queue against it.
class ReuseSite {
public:
    ReuseSite(const QByteArray& newBytes, const QByteArray& oldBytes)
        : m_new(newBytes), m_old(oldBytes), m_dest(m_env.Path(QStringLiteral("game/r.bin")))
    {
        const QString served = m_env.WriteFile(QStringLiteral("srv/r.bin"), newBytes);
        m_index = WriteChunkIndex(newBytes.size(), *CutFileChunks(served));
        m_env.WriteFile(QStringLiteral("srv/r.bin.chunks"), m_index);
        m_env.WriteFile(QStringLiteral("game/r.bin"), oldBytes);
        m_plan = PlanOf(m_env, newBytes, oldBytes);
        m_server = std::make_unique<OperatorServer>(m_env.Path(QStringLiteral("srv")));
        EXPECT_NE(m_server->Port(), 0);
    }

    IsolatedEnv& Env() { return m_env; }
    OperatorServer& Server() { return *m_server; }
    const ReusePlan& Plan() const { return m_plan; }
    const QString& Dest() const { return m_dest; }
    QByteArray Placed() const
    {
        QFile f(m_dest);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    DownloadTask Task(const QStringList& mirrors = {}) const
    {
        const FileDigests::Result digests = FileDigests::OfBytes(m_new, true, true);
        DownloadTask task{m_server->Url(QStringLiteral("/r.bin")),
                          m_dest,
                          m_new.size(),
                          JOB_RESOURCE,
                          digests.md5,
                          digests.sha256};
        task.mirrors = mirrors;
        task.chunks = FileDigests::OfBytes(m_index, false, true).sha256;
        return task;
    }

    // One run of the queue with the task; whether the job was done.
    bool Run(const DownloadTask& task, std::int64_t rate = 0)
    {
        NoticeRecorder window;
        DownloadManager queue(&window);
        queue.SetMaxRate(rate);
        queue.AddJob(task);
        queue.Start();
        EXPECT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_ALLDONE) > 0; }));
        queue.StopAndWait();
        m_errors = window.CountOf(WM_DOWNLOAD_ERROR);
        return window.Of(WM_DOWNLOAD_ALLDONE).back().lParam == 1;
    }
    int Errors() const { return m_errors; }

private:
    IsolatedEnv m_env;
    QByteArray m_new;
    QByteArray m_old;
    QString m_dest;
    QByteArray m_index;
    ReusePlan m_plan;
    std::unique_ptr<OperatorServer> m_server;
    int m_errors = 0;
};

// An old copy and a new file that differ in one stretch of several chunks in the middle.
struct Versions {
    QByteArray oldBytes;
    QByteArray newBytes;
};
Versions MiddleRewritten(unsigned seed, qsizetype at, qsizetype length)
{
    Versions v{RandomBytes(kSize, seed), {}};
    v.newBytes = v.oldBytes;
    v.newBytes.replace(at, length, RandomBytes(length, seed + 1));
    return v;
}

// The one range the plan fetches.
ReuseRange FetchedRange(const ReusePlan& plan)
{
    for (const ReuseRange& r : plan.ranges) {
        if (!r.fromOld)
            return r;
    }
    return {};
}

void PrintFigures(const char* name, qint64 sent, qint64 planned, qint64 whole)
{
    std::printf("[ figures ] %s: file bytes sent %lld, planned %lld, whole file %lld\n", name,
                static_cast<long long>(sent), static_cast<long long>(planned), static_cast<long long>(whole));
}

} // namespace

// A range whose bytes do not match the index once: the chunk is fetched again by itself,
// then the rest of the range; the file placed is the new one.
TEST(ChunkReuse, AWrongChunkIsFetchedAgainByItself)
{
    const Versions v = MiddleRewritten(20, 6 * 1024 * 1024, 8 * 1024 * 1024);
    ReuseSite site(v.newBytes, v.oldBytes);
    const ReuseRange range = FetchedRange(site.Plan());
    ASSERT_EQ(site.Plan().FetchRequests(), 1);
    site.Server().Fault(QStringLiteral("/r.bin"), QJsonObject{{"fault", "wrongbytes"}, {"times", 1}});
    const auto newChunks = CutFileChunks(site.Env().WriteFile(QStringLiteral("n"), v.newBytes));

    ASSERT_TRUE(site.Run(site.Task()));
    EXPECT_EQ(site.Placed(), v.newBytes);
    EXPECT_EQ(site.Errors(), 0);
    // The chunk that came wrong is the range's first one.
    std::int64_t firstEnd = 0;
    for (const ChunkEntry& c : *newChunks) {
        firstEnd += c.length;
        if (firstEnd > range.offset)
            break;
    }
    const QStringList asked = RangesAsked(site.Server(), QStringLiteral("/r.bin"));
    EXPECT_EQ(asked, (QStringList{RangeText(range.offset, range.offset + range.length - 1),
                                  RangeText(range.offset, firstEnd - 1),
                                  RangeText(firstEnd, range.offset + range.length - 1)}));
    PrintFigures("wrong chunk once", site.Server().Sent(QStringLiteral("/r.bin")), site.Plan().FetchBytes(),
                 v.newBytes.size());
}

// A server that sends wrong bytes every time: the job ends within the attempts rule, the old
// copy untouched.
TEST(ChunkReuse, WrongBytesEveryTimeEndTheJobAndLeaveTheOldCopy)
{
    const Versions v = MiddleRewritten(22, 6 * 1024 * 1024, 2 * 1024 * 1024);
    ReuseSite site(v.newBytes, v.oldBytes);
    site.Server().Fault(QStringLiteral("/r.bin"), QJsonObject{{"fault", "wrongbytes"}});
    EXPECT_FALSE(site.Run(site.Task()));
    EXPECT_EQ(site.Placed(), v.oldBytes);
    const int requests = site.Server().Count(QStringLiteral("/r.bin"));
    EXPECT_GE(requests, 2);
    EXPECT_LE(requests, 7); // the first, whose copied prefix moved the file on, then six in a row
    PrintFigures("wrong every time", site.Server().Sent(QStringLiteral("/r.bin")), site.Plan().FetchBytes(),
                 v.newBytes.size());
}

// A connection cut in the middle of a range: the next request asks from the byte where it
// broke off, and the server sends no byte twice.
TEST(ChunkReuse, ACutRangeIsContinuedWhereItBrokeOff)
{
    const Versions v = MiddleRewritten(24, 5 * 1024 * 1024, 9 * 1024 * 1024);
    ReuseSite site(v.newBytes, v.oldBytes);
    const ReuseRange range = FetchedRange(site.Plan());
    constexpr qint64 kCutAfter = 3 * 1024 * 1024 + 12345; // inside a chunk
    site.Server().Fault(QStringLiteral("/r.bin"),
                        QJsonObject{{"fault", "cut"}, {"bytes", kCutAfter}, {"times", 1}});

    ASSERT_TRUE(site.Run(site.Task()));
    EXPECT_EQ(site.Placed(), v.newBytes);
    EXPECT_EQ(site.Errors(), 0);
    const std::int64_t last = range.offset + range.length - 1;
    EXPECT_EQ(RangesAsked(site.Server(), QStringLiteral("/r.bin")),
              (QStringList{RangeText(range.offset, last), RangeText(range.offset + kCutAfter, last)}));
    const qint64 sent = site.Server().Sent(QStringLiteral("/r.bin"));
    EXPECT_EQ(sent, site.Plan().FetchBytes());
    PrintFigures("cut mid-range", sent, site.Plan().FetchBytes(), v.newBytes.size());
}

// Run by KilledRunIsContinuedByTheNext in a process of its own: the job as the environment
// gives it, run until it is done (or the process is killed).
TEST(ChunkReuse, DISABLED_RunAsChild)
{
    const QString file = qEnvironmentVariable("CHUNK_REUSE_TASK");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList parts = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(parts.size(), 5);
    DownloadTask task{parts[0], parts[1], parts[2].toLongLong(), JOB_RESOURCE, parts[3], parts[4]};
    task.chunks = parts[5];
    NoticeRecorder window;
    DownloadManager queue(&window);
    queue.AddJob(task);
    queue.Start();
    EXPECT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_ALLDONE) > 0; }));
    queue.StopAndWait();
}

// A process killed in the middle of a reuse: the next run reads back what the received
// file holds, keeps it up to its last right chunk, and asks only for the rest; the server
// sends nothing twice but the chunk that was in flight.
TEST(ChunkReuse, KilledRunIsContinuedByTheNext)
{
    const Versions v = MiddleRewritten(26, 5 * 1024 * 1024, 12 * 1024 * 1024);
    ReuseSite site(v.newBytes, v.oldBytes);
    const ReuseRange range = FetchedRange(site.Plan());
    site.Server().Fault(
        QStringLiteral("/r.bin"),
        QJsonObject{{"fault", "slow"}, {"rate", 6 * 1024 * 1024}, {"block", 65536}, {"times", 1}});
    const DownloadTask task = site.Task();
    const QString taskFile = site.Env().WriteFile(
        QStringLiteral("task.txt"),
        QStringList{task.url, task.savePath, QString::number(task.size), task.md5, task.sha256, task.chunks}
            .join(QLatin1Char('\n'))
            .toUtf8());
    site.Env().SetEnv("CHUNK_REUSE_TASK", taskFile);
    const QString part = ReceivedPathFor(site.Dest());
    {
        ChildProcess child(
            QCoreApplication::applicationFilePath().toStdString(),
            {"--gtest_filter=ChunkReuse.DISABLED_RunAsChild", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child.Started());
        // Killed once some fetched chunks are in the file, well before the range's end.
        ASSERT_TRUE(WaitFor([&] { return QFileInfo(part).size() > range.offset + 2 * 1024 * 1024; }, 20000));
    } // killed here
    // What the next run keeps: the file up to its last whole chunk (a kill in the middle of
    // a write may leave part of one).
    const qint64 left = QFileInfo(part).size();
    ASSERT_LT(left, range.offset + range.length);
    qint64 kept = 0;
    const auto newChunks = CutFileChunks(site.Env().WriteFile(QStringLiteral("n"), v.newBytes));
    for (const ChunkEntry& c : *newChunks) {
        if (kept + c.length > left)
            break;
        kept += c.length;
    }
    ASSERT_GT(kept, range.offset);
    const auto record = ReadReceiptRecord(site.Dest());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->chunks, task.chunks);
    const qint64 sentBefore = site.Server().Sent(QStringLiteral("/r.bin"));

    ASSERT_TRUE(site.Run(task));
    EXPECT_EQ(site.Placed(), v.newBytes);
    const QStringList asked = RangesAsked(site.Server(), QStringLiteral("/r.bin"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], RangeText(kept, range.offset + range.length - 1));
    const qint64 sent = site.Server().Sent(QStringLiteral("/r.bin"));
    EXPECT_LE(sent, site.Plan().FetchBytes() + kChunkMax);
    std::printf("[ figures ] killed run: sent before the kill %lld, in all %lld, planned %lld, whole %lld\n",
                static_cast<long long>(sentBefore), static_cast<long long>(sent),
                static_cast<long long>(site.Plan().FetchBytes()), static_cast<long long>(v.newBytes.size()));
}

// The index and the ranges come from the server the mirror pool picks, as a whole file's
// attempts do: a main server that refuses is left for the mirror.
TEST(ChunkReuse, MirrorsServeTheIndexAndTheRanges)
{
    const Versions v = MiddleRewritten(28, 7 * 1024 * 1024, 3 * 1024 * 1024);
    struct Case {
        const char* name;
        const char* refused; // the main server's path that answers 503
        int mainIndex;       // index requests the main server has
    };
    const Case cases[] = {{"main refuses everything", "*", 1},
                          {"main refuses the file's ranges", "/r.bin", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReuseSite site(v.newBytes, v.oldBytes);
        OperatorServer mirror(site.Env().Path(QStringLiteral("srv")));
        ASSERT_NE(mirror.Port(), 0);
        site.Server().Fault(QString::fromLatin1(c.refused),
                            QJsonObject{{"fault", "status"}, {"status", 503}});
        ASSERT_TRUE(site.Run(site.Task({mirror.Url(QStringLiteral("/r.bin"))})));
        EXPECT_EQ(site.Placed(), v.newBytes);
        EXPECT_EQ(site.Errors(), 0);
        EXPECT_EQ(site.Server().Count(QStringLiteral("/r.bin.chunks")), c.mainIndex);
        EXPECT_EQ(site.Server().Sent(QStringLiteral("/r.bin")), 0);
        EXPECT_EQ(mirror.Sent(QStringLiteral("/r.bin")), site.Plan().FetchBytes());
    }
}

// The index is drawn from the rate cap as the ranges are: with nothing to fetch but the
// index, a run under a cap takes at least the index's time at that rate.
TEST(ChunkReuse, TheIndexIsDrawnFromTheRateCap)
{
    const QByteArray bytes = RandomBytes(kSize, 30);
    ReuseSite site(bytes, bytes);
    const qint64 indexBytes = QFileInfo(site.Env().Path(QStringLiteral("srv/r.bin.chunks"))).size();
    constexpr std::int64_t kRate = 2000;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(site.Run(site.Task(), kRate));
    EXPECT_EQ(site.Placed(), bytes);
    // The bucket starts empty and holds a tenth of a second.
    EXPECT_GE(timer.elapsed(), 1000 * indexBytes / kRate - 150);
}

// A range answered with neither that range nor the whole file (here a 200 with a short
// text): the reuse is given up without an error, and the whole-file path continues from
// the prefix already checked instead of from the first byte.
TEST(ChunkReuse, ABadRangeAnswerHandsTheCheckedPrefixOn)
{
    const Versions v = MiddleRewritten(32, 9 * 1024 * 1024, 2 * 1024 * 1024);
    ReuseSite site(v.newBytes, v.oldBytes);
    const ReuseRange range = FetchedRange(site.Plan());
    site.Server().Fault(QStringLiteral("/r.bin"),
                        QJsonObject{{"fault", "status"}, {"status", 200}, {"times", 1}});

    ASSERT_TRUE(site.Run(site.Task()));
    EXPECT_EQ(site.Placed(), v.newBytes);
    EXPECT_EQ(site.Errors(), 0);
    EXPECT_EQ(RangesAsked(site.Server(), QStringLiteral("/r.bin")),
              (QStringList{RangeText(range.offset, range.offset + range.length - 1),
                           QStringLiteral("bytes=%1-").arg(range.offset)}));
    const qint64 sent = site.Server().Sent(QStringLiteral("/r.bin"));
    EXPECT_LE(sent, v.newBytes.size() + v.newBytes.size() / 100);
    PrintFigures("bad range answer", sent, site.Plan().FetchBytes(), v.newBytes.size());
}

// The record of a received file says whether it is built from an index; one without a
// validator is read only then, and records of before stay readable. The update plan keeps
// such a file for the entry it belongs to, so that the next run continues it.
TEST(ChunkReuse, RecordsOfFilesBuiltFromAnIndex)
{
    IsolatedEnv env;
    const QString savePath = env.Path(QStringLiteral("game/r.bin"));
    const QString index = QStringLiteral("ab").repeated(32);
    const QString md5 = QStringLiteral("0f").repeated(16);
    const QJsonObject base{{"url", "http://op/r.bin"}, {"size", "100"}, {"md5", md5}, {"sha256", ""}};
    struct Case {
        const char* name;
        QJsonObject extra;
        bool read;
        QString chunks;
    };
    const Case cases[] = {
        {"record of before: a validator, no index", {{"validator", "\"v\""}}, true, {}},
        {"built from an index, no validator yet", {{"validator", ""}, {"chunks", index}}, true, index},
        {"both", {{"validator", "\"v\""}, {"chunks", index}}, true, index},
        {"neither", {{"validator", ""}}, false, {}},
        {"an index that is no digest", {{"validator", ""}, {"chunks", "ab"}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject json = base;
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            json.insert(it.key(), it.value());
        env.WriteFile(QStringLiteral("game/.r.bin.part.json"), QJsonDocument(json).toJson());
        env.WriteFile(QStringLiteral("game/.r.bin.part"), "received");
        const auto record = ReadReceiptRecord(savePath);
        ASSERT_EQ(record.has_value(), c.read);
        if (!record)
            continue;
        EXPECT_EQ(record->chunks, c.chunks);
        PruneReceived(savePath, ReceiptRecord{"http://op/r.bin", {}, 100, md5, {}, {}}, true);
        EXPECT_TRUE(QFile::exists(ReceivedPathFor(savePath)));
    }
}

// A run stopped after the last chunk was written but before the file was placed (its final
// check reads the whole file back): the next run checks the chunks it finds and places the
// file without fetching a byte of it again.
TEST(ChunkReuse, AWholeReceivedFileIsPlacedByTheNextRun)
{
    const Versions v = MiddleRewritten(34, 3 * 1024 * 1024, 2 * 1024 * 1024);
    ReuseSite site(v.newBytes, v.oldBytes);
    const DownloadTask task = site.Task();
    const QJsonObject record{{"url", task.url}, {"validator", ""},       {"size", QString::number(task.size)},
                             {"md5", task.md5}, {"sha256", task.sha256}, {"chunks", task.chunks}};
    site.Env().WriteFile(QStringLiteral("game/.r.bin.part.json"), QJsonDocument(record).toJson());
    site.Env().WriteFile(QStringLiteral("game/.r.bin.part"), v.newBytes);

    ASSERT_TRUE(site.Run(task));
    EXPECT_EQ(site.Placed(), v.newBytes);
    EXPECT_EQ(site.Server().Count(QStringLiteral("/r.bin")), 0);
    EXPECT_FALSE(QFile::exists(ReceivedPathFor(site.Dest())));
}
