// The download engine against the operator server on loopback, writing real files.
#include <chrono>
#include <limits>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "NoticeRecorder.h"
#include "support/ChildProcess.h"
#include "support/OperatorServer.h"
#include "support/TestEnv.h"
#include "support/Watchdog.h"
#include "update/CDownloadThread.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"
#include "update/ReceivedFile.h"
#include "update/UpdateList.h"

namespace {

QByteArray Pattern(int size, int seed = 1)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return data;
}

QString HexDigest(const QByteArray& data, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, algorithm).toHex());
}
QString Md5(const QByteArray& data) { return HexDigest(data, QCryptographicHash::Md5); }
QString Sha(const QByteArray& data) { return HexDigest(data, QCryptographicHash::Sha256); }

QJsonObject Cut(qint64 bytes, int times = 1)
{
    return QJsonObject{{"fault", "cut"}, {"bytes", bytes}, {"times", times}};
}

QJsonObject FaultOf(const char* name, int times = -1)
{
    QJsonObject f{{QStringLiteral("fault"), QString::fromUtf8(name)}};
    if (times > 0)
        f[QStringLiteral("times")] = times;
    return f;
}

class DownloadEngine : public ::testing::Test {
protected:
    // Puts a file under the served folder; gives its address.
    QString Serve(const QString& target, const QByteArray& content)
    {
        env.WriteFile(QStringLiteral("srv") + target, content);
        return server.Url(target);
    }
    QString Dest(const QString& relative) const { return env.Path(QStringLiteral("dest/") + relative); }

    int AddJob(const QString& url, const QString& savePath, std::int64_t size, int kind = JOB_RESOURCE,
               const QString& md5 = {}, const QString& sha256 = {})
    {
        return queue.AddJob(DownloadTask{url, savePath, size, kind, md5, sha256});
    }
    bool WaitAllDone(int timeoutMs = 30000)
    {
        return window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_ALLDONE) > 0; }, timeoutMs);
    }
    Notice LastAllDone() const { return window.Of(WM_DOWNLOAD_ALLDONE).back(); }
    // The two ways to end a phase: waiting for the workers, or letting them go.
    void Stop(bool wait)
    {
        if (wait)
            queue.StopAndWait();
        else
            queue.RequestStop();
    }
    // Delivers what a stopped queue posted before, then forgets every notice.
    void ForgetNotices()
    {
        window.WaitUntil([] { return false; }, 50);
        window.notices.clear();
    }

    // For the jobs a (index 0), b, c: "a" is answered after half a second on a connection
    // kept open, and "b" is slow, so the other worker has taken "b" when "a" ends, and the
    // job taken ahead is "c".
    void SlowFirstJobs()
    {
        server.Fault(QStringLiteral("/a.bin"), QJsonObject{{"fault", "delay"}, {"seconds", 0.5}});
        server.Fault(QStringLiteral("/b.bin"), QJsonObject{{"fault", "slow"}, {"rate", 200000}});
    }
    // The recorded requests of one target, oldest first.
    QJsonArray RequestsOf(const QString& target)
    {
        QJsonArray out;
        for (const auto& r : server.Requests()) {
            if (r.toObject()[QStringLiteral("target")].toString() == target)
                out.append(r);
        }
        return out;
    }
    // True when "b" was asked for before "c", i.e. not taken ahead by the worker of "a".
    bool TheOtherWorkerTookB()
    {
        QStringList order;
        for (const auto& r : server.Requests())
            order << r.toObject().value(QStringLiteral("target")).toString();
        const auto b = order.indexOf(QStringLiteral("/b.bin"));
        const auto c = order.indexOf(QStringLiteral("/c.bin"));
        return b >= 0 && (c < 0 || b < c);
    }

    void SetUp() override { ASSERT_NE(server.Port(), 0); }

    IsolatedEnv env;
    OperatorServer server{env.Path(QStringLiteral("srv"))};
    NoticeRecorder window;
    DownloadManager queue{&window};
};

TEST_F(DownloadEngine, StartsOneWorkerPerJobUpToTwoAndRefusesJobsWhileStarted)
{
    const QString url = Serve(QStringLiteral("/f.bin"), Pattern(1000));
    for (int jobs : {1, 5}) {
        ForgetNotices();
        for (int i = 0; i < jobs; ++i)
            AddJob(url, Dest(QStringLiteral("%1/%2.bin").arg(jobs).arg(i)), 1000);
        queue.Start();
        EXPECT_EQ(queue.WorkerCount(), std::min(jobs, 2)) << jobs << " jobs";
        EXPECT_EQ(AddJob(url, Dest(QStringLiteral("late.bin")), 1000), 0);
        EXPECT_EQ(queue.JobCount(), jobs);
        ASSERT_TRUE(WaitAllDone());
        EXPECT_EQ(LastAllDone().lParam, 1);
        queue.StopAndWait();
        EXPECT_EQ(queue.WorkerCount(), 0);
        EXPECT_EQ(queue.JobCount(), 0);
        EXPECT_FALSE(QFile::exists(Dest(QStringLiteral("late.bin"))));
    }
}

TEST_F(DownloadEngine, RefusedResponsesFailAfterSixRequests)
{
    struct Case {
        const char* target;
        QJsonObject fault;
    } cases[] = {
        {"/404.bin", {{"fault", "status"}, {"status", 404}}},
        {"/500.bin", {{"fault", "status"}, {"status", 500}}},
        {"/zerolength.bin", FaultOf("zerolength")}, // a file listed with 5000 bytes
    };
    for (const Case& c : cases) {
        const QString target = QString::fromUtf8(c.target);
        server.Fault(target, c.fault);
        AddJob(Serve(target, Pattern(5000)), Dest(target), 5000);
    }
    AddJob(QString(), Dest(QStringLiteral("unsplittable.bin")), 10); // fails at once, no request
    queue.Start();
    ASSERT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_FINISHED) == 4; }));
    ASSERT_TRUE(WaitAllDone());

    for (const Case& c : cases)
        EXPECT_EQ(server.Count(QString::fromUtf8(c.target)), 6) << c.target;
    for (const Notice& n : window.Of(WM_DOWNLOAD_FINISHED))
        EXPECT_EQ(n.state, JOB_FAILED) << n.url.toStdString();
    EXPECT_EQ(window.CountOf(WM_DOWNLOAD_PROGRESS), 0);
    int parseErrors = 0;
    for (const Notice& n : window.Of(WM_DOWNLOAD_ERROR))
        parseErrors += n.error == QStringLiteral("调用ParseUrl()失败!");
    EXPECT_EQ(parseErrors, 1);
    EXPECT_EQ(LastAllDone().wParam, 4u);
    EXPECT_EQ(LastAllDone().lParam, 0);
}

TEST_F(DownloadEngine, BrokenBodiesAreRetriedAndTheFileEndsWhole)
{
    const int size = 300000;
    const QByteArray content = Pattern(size, 3);
    for (const char* fault : {"short", "reset"}) {
        const QString target = QStringLiteral("/%1.bin").arg(QString::fromUtf8(fault));
        server.Fault(target, FaultOf(fault, 1));
        // The repeat arrives slowly, so each of its notices is handled before the next.
        server.Fault(target, QJsonObject{{"fault", "slow"}, {"rate", 400000}, {"times", 1}});
        AddJob(Serve(target, content), Dest(target), size);
    }
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    EXPECT_EQ(LastAllDone().lParam, 1);

    for (const char* fault : {"short", "reset"}) {
        const QString target = QStringLiteral("/%1.bin").arg(QString::fromUtf8(fault));
        EXPECT_EQ(server.Count(target), 2) << fault;
        EXPECT_EQ(ReadAll(Dest(target)), content) << fault;
        // The repeat continued the file where the broken body ended.
        const QJsonArray requests = RequestsOf(target);
        ASSERT_EQ(requests.size(), 2) << fault;
        const QJsonObject repeat = requests[1].toObject()[QStringLiteral("headers")].toObject();
        EXPECT_TRUE(repeat[QStringLiteral("Range")].toString().startsWith(QStringLiteral("bytes="))) << fault;
        EXPECT_FALSE(repeat[QStringLiteral("If-Range")].toString().isEmpty()) << fault;
    }
    EXPECT_EQ(server.Sent(QStringLiteral("/short.bin")), size);
    // Per job: the notices add up to the file and never take anything back; the queue's
    // count rises to the expected bytes, each byte counted once.
    std::map<int, std::int64_t> taken;
    std::int64_t seen = 0;
    for (const Notice& n : window.Of(WM_DOWNLOAD_PROGRESS)) {
        taken[n.index] += n.bytes;
        EXPECT_GE(n.bytes, 0);
        EXPECT_GE(n.received, seen);
        seen = n.received;
    }
    for (int job : {0, 1})
        EXPECT_EQ(taken[job], size) << job;
    const auto progress = window.Of(WM_DOWNLOAD_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().total, 2 * size);
    EXPECT_EQ(progress.back().received, 2 * size);
    bool sizeError = false;
    for (const Notice& n : window.Of(WM_DOWNLOAD_ERROR))
        sizeError |= n.error == QStringLiteral("调用WriteFile()失败!");
    EXPECT_TRUE(sizeError);
}

TEST_F(DownloadEngine, AStalledBodyHitsTheTimeLimitAndIsFetchedAgain)
{
    const QByteArray content = Pattern(200000, 5);
    server.Fault(QStringLiteral("/stall.bin"),
                 QJsonObject{{"fault", "stall"}, {"after", 1000}, {"seconds", 25}, {"times", 1}});
    AddJob(Serve(QStringLiteral("/stall.bin"), content), Dest(QStringLiteral("stall.bin")), content.size());
    queue.Start();
    ASSERT_TRUE(WaitAllDone(40000));
    EXPECT_EQ(LastAllDone().lParam, 1);
    EXPECT_EQ(server.Count(QStringLiteral("/stall.bin")), 2);
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("stall.bin"))), content);
    bool readError = false;
    for (const Notice& n : window.Of(WM_DOWNLOAD_ERROR))
        readError |= n.error == QStringLiteral("调用InternetReadFile()失败!");
    EXPECT_TRUE(readError);
}

TEST_F(DownloadEngine, RequestPathIsSentAsGbkWithoutQueryAndFoldersAreCreated)
{
    struct Case {
        QString file;       // on the server, below srv
        QString urlPath;    // as the address names it
        QByteArray target;  // as the server must receive it
    } cases[] = {
        {"/d/a b.txt", "/d/a b.txt", "/d/a+b.txt"},
        {"/d/c d.txt", "/d/c%20d.txt", "/d/c+d.txt"},
        {"/中文/x.txt", "/中文/x.txt", "/%D6%D0%CE%C4/x.txt"},
        {"/d/q.txt", "/d/q.txt?v=1&w=2#frag", "/d/q.txt"},
    };
    int i = 0;
    for (const Case& c : cases) {
        Serve(c.file, c.file.toUtf8());
        AddJob(server.Url(c.urlPath), Dest(QStringLiteral("%1/deep/er/file.txt").arg(i++)), c.file.toUtf8().size());
    }
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    EXPECT_EQ(LastAllDone().lParam, 1);

    QStringList lines;
    for (const auto& r : server.Requests()) {
        const QJsonObject req = r.toObject();
        lines << req[QStringLiteral("line")].toString();
        EXPECT_EQ(req[QStringLiteral("headers")].toObject()[QStringLiteral("User-Agent")].toString(),
                  QStringLiteral("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)"));
    }
    i = 0;
    for (const Case& c : cases) {
        const QString line = QStringLiteral("GET %1 HTTP/1.1").arg(QString::fromUtf8(c.target));
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " not in " << lines.join(u'|').toStdString();
        EXPECT_EQ(ReadAll(Dest(QStringLiteral("%1/deep/er/file.txt").arg(i++))), c.file.toUtf8());
    }
}

TEST_F(DownloadEngine, AllDoneCarriesTheLastDoneKindAndWhetherEveryJobIsDone)
{
    struct Case {
        bool secondFails;
        WPARAM kind;
        LPARAM allDone;
    } cases[] = {{false, JOB_CLIENT, 1}, {true, JOB_RESOURCE, 0}};
    for (const Case& c : cases) {
        ForgetNotices();
        const QByteArray a = Pattern(150000, 1), b = Pattern(70000, 2);
        const QString second = c.secondFails ? QStringLiteral("/missing.bin") : QStringLiteral("/b.bin");
        AddJob(Serve(QStringLiteral("/a.bin"), a), Dest(QStringLiteral("a.bin")), a.size(), JOB_RESOURCE);
        if (!c.secondFails)
            Serve(second, b);
        AddJob(server.Url(second), Dest(QStringLiteral("b.bin")), b.size(), JOB_CLIENT);
        queue.Start();
        ASSERT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_FINISHED) == 2; }));
        ASSERT_TRUE(WaitAllDone());
        EXPECT_EQ(LastAllDone().wParam, c.kind);
        EXPECT_EQ(LastAllDone().lParam, c.allDone);

        if (!c.secondFails) {
            // Percent per job rises to 100; the queue's totals end at the sum of the sizes.
            std::map<int, int> percent;
            for (const Notice& n : window.Of(WM_DOWNLOAD_PROGRESS)) {
                EXPECT_GE(static_cast<int>(n.wParam), percent[n.index]);
                percent[n.index] = static_cast<int>(n.wParam);
            }
            EXPECT_EQ(percent[0], 100);
            EXPECT_EQ(percent[1], 100);
            // Both workers count, yet the window sees the queue's count rise notice by notice.
            std::int64_t seen = 0;
            for (const Notice& n : window.Of(WM_DOWNLOAD_PROGRESS)) {
                EXPECT_GT(n.received, seen);
                seen = n.received;
            }
            const Notice last = window.Of(WM_DOWNLOAD_PROGRESS).back();
            EXPECT_EQ(last.received, a.size() + b.size());
            EXPECT_EQ(last.total, a.size() + b.size());
        }
        queue.StopAndWait();
    }
}

TEST_F(DownloadEngine, FailedUpdateListEmptiesTheQueue)
{
    server.Fault(QStringLiteral("/list.xml"), QJsonObject{{"fault", "status"}, {"status", 404}});
    server.Fault(QStringLiteral("/busy.bin"), QJsonObject{{"fault", "slow"}, {"rate", 100000}});
    AddJob(server.Url(QStringLiteral("/list.xml")), Dest(QStringLiteral("list.xml")), 0, JOB_UPDATE_LIST);
    AddJob(Serve(QStringLiteral("/busy.bin"), Pattern(200000)), Dest(QStringLiteral("busy.bin")), 200000);
    AddJob(Serve(QStringLiteral("/never.bin"), Pattern(10)), Dest(QStringLiteral("never.bin")), 10);
    queue.Start();
    ASSERT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_FINISHED) == 2; }));
    EXPECT_EQ(queue.JobCount(), 0);
    EXPECT_EQ(server.Count(QStringLiteral("/list.xml")), 6);
    EXPECT_EQ(server.Count(QStringLiteral("/never.bin")), 0);
    EXPECT_FALSE(QFile::exists(Dest(QStringLiteral("never.bin"))));
    queue.StopAndWait();
}

TEST_F(DownloadEngine, StopDuringTransferAbandonsTheJobWithoutNotice)
{
    for (bool wait : {true, false}) {
        ForgetNotices();
        const QString target = QStringLiteral("/slow%1.bin").arg(wait);
        server.Fault(target, QJsonObject{{"fault", "slow"}, {"rate", 200000}});
        AddJob(Serve(target, Pattern(2000000)), Dest(target), 2000000);
        queue.Start();
        ASSERT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_PROGRESS) > 0; }));
        Stop(wait);
        EXPECT_FALSE(queue.IsStarted());
        EXPECT_EQ(queue.WorkerCount(), 0);
        window.WaitUntil([] { return false; }, 300); // let any stray notice arrive
        EXPECT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 0) << wait;
        EXPECT_EQ(window.CountOf(WM_DOWNLOAD_ALLDONE), 0) << wait;
        EXPECT_EQ(server.Count(target), 1) << wait;
    }
}

TEST_F(DownloadEngine, StopWhileAWorkerDeliversFinishedDoesNotDeadlock)
{
    AddJob(Serve(QStringLiteral("/f.bin"), Pattern(1000)), Dest(QStringLiteral("f.bin")), 1000);
    queue.Start();
    // No events are handled here, so the worker blocks in WM_DOWNLOAD_FINISHED once the
    // file is whole.
    for (int i = 0; i < 3000 && ReadAll(Dest(QStringLiteral("f.bin"))) != Pattern(1000); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 0);

    queue.StopAndWait(); // hangs if the stop does not serve the send

    const auto finished = window.Of(WM_DOWNLOAD_FINISHED);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].state, JOB_DONE);
    EXPECT_EQ(queue.WorkerCount(), 0);
}

// While the window handles a job's WM_DOWNLOAD_FINISHED, the worker that sent it has
// already asked the server for the next job, but nothing reaches that job's file (and no
// notice names it) before the handler returns. Job "b" keeps the other worker busy.
TEST_F(DownloadEngine, TheNextRequestIsOutWhileTheWindowHandlesFinishedButWaitsForIt)
{
    SlowFirstJobs();
    const QByteArray c = Pattern(300000, 3);
    AddJob(Serve(QStringLiteral("/a.bin"), Pattern(1000, 1)), Dest(QStringLiteral("a.bin")), 1000);
    AddJob(Serve(QStringLiteral("/b.bin"), Pattern(400000, 2)), Dest(QStringLiteral("b.bin")), 400000);
    AddJob(Serve(QStringLiteral("/c.bin"), c), Dest(QStringLiteral("c.bin")), c.size());

    bool requestedDuringHandler = false;
    bool fileDuringHandler = true;
    std::size_t noticesBefore = 0;
    window.onFinished = [&](const DownloadNotice& job) {
        if (job.index != 0)
            return;
        noticesBefore = window.notices.size();
        for (int i = 0; i < 200 && !requestedDuringHandler; ++i) {
            requestedDuringHandler = server.Count(QStringLiteral("/c.bin")) == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // time for the answer to come
        fileDuringHandler = QFile::exists(Dest(QStringLiteral("c.bin")));
    };
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    queue.StopAndWait();

    ASSERT_TRUE(TheOtherWorkerTookB());
    EXPECT_TRUE(requestedDuringHandler);
    EXPECT_FALSE(fileDuringHandler);
    for (std::size_t i = 0; i < noticesBefore; ++i)
        EXPECT_NE(window.notices[i].index, 2) << i;
    EXPECT_EQ(server.Count(QStringLiteral("/c.bin")), 1);
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("c.bin"))), c);
    EXPECT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 3);
    EXPECT_EQ(LastAllDone().lParam, 1);
}

// A stop while a worker waits in WM_DOWNLOAD_FINISHED with the next job's request out
// abandons that job as well: no file, no notice for it.
TEST_F(DownloadEngine, StopWhileFinishedWaitsAbandonsTheJobTakenAhead)
{
    SlowFirstJobs();
    AddJob(Serve(QStringLiteral("/a.bin"), Pattern(1000, 1)), Dest(QStringLiteral("a.bin")), 1000);
    AddJob(Serve(QStringLiteral("/b.bin"), Pattern(2000000, 2)), Dest(QStringLiteral("b.bin")), 2000000);
    AddJob(Serve(QStringLiteral("/c.bin"), Pattern(1000, 3)), Dest(QStringLiteral("c.bin")), 1000);
    queue.Start();
    // No events are handled here, so the worker that fetched "a" blocks in its notice.
    for (int i = 0; i < 500 && server.Count(QStringLiteral("/c.bin")) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.Count(QStringLiteral("/c.bin")), 1);
    ASSERT_TRUE(TheOtherWorkerTookB());

    queue.StopAndWait();
    window.WaitUntil([] { return false; }, 300);

    const auto finished = window.Of(WM_DOWNLOAD_FINISHED);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].index, 0);
    for (const Notice& n : window.notices)
        EXPECT_NE(n.index, 2);
    EXPECT_FALSE(QFile::exists(Dest(QStringLiteral("c.bin"))));
    EXPECT_EQ(window.CountOf(WM_DOWNLOAD_ALLDONE), 0);
    EXPECT_EQ(queue.WorkerCount(), 0);
}

// A stop from inside a job's WM_DOWNLOAD_FINISHED (the window's failure box, then its
// close) returns, with either wait: the worker that waits on this very handler is let go.
// Nothing of the phase reaches the window afterwards: no notice for the job taken ahead
// ("c"), no further progress of the slow job "b", no all-done.
TEST_F(DownloadEngine, StopFromInsideFinishedReturnsAndNothingFollows)
{
    Watchdog watchdog(60, "Stop inside WM_DOWNLOAD_FINISHED did not return");
    for (bool wait : {false, true}) {
        ForgetNotices();
        server.Fault(QStringLiteral("/b.bin"), QJsonObject{{"fault", "slow"}, {"rate", 200000}});
        // "a" takes half a second, so the second worker has surely taken "b" by then and
        // "c" is the job a's worker takes ahead (with a slow thread start, the second
        // worker could otherwise take "c" and its FINISHED be handled, by design, within
        // the waiting stop).
        server.Fault(QStringLiteral("/a.bin"), QJsonObject{{"fault", "delay"}, {"seconds", 0.5}});
        AddJob(Serve(QStringLiteral("/a.bin"), Pattern(1000, 1)), Dest(QStringLiteral("a.bin")), 1000);
        AddJob(Serve(QStringLiteral("/b.bin"), Pattern(2000000, 2)), Dest(QStringLiteral("b.bin")), 2000000);
        AddJob(Serve(QStringLiteral("/c.bin"), Pattern(1000, 3)), Dest(QStringLiteral("c.bin")), 1000);
        bool stopped = false;
        window.onFinished = [&](const DownloadNotice& job) {
            if (job.index == 0 && !stopped) {
                Stop(wait);
                stopped = true;
                EXPECT_EQ(job.state, JOB_DONE) << "the notice stays readable";
            }
        };
        queue.Start();
        ASSERT_TRUE(window.WaitUntil([&] { return stopped; })) << wait;
        window.onFinished = nullptr;
        EXPECT_FALSE(queue.IsStarted());
        EXPECT_EQ(queue.WorkerCount(), 0);
        window.WaitUntil([] { return false; }, 100); // what was posted before the stop
        const std::size_t settled = window.notices.size();
        window.WaitUntil([] { return false; }, 700);
        EXPECT_EQ(window.notices.size(), settled) << wait;
        for (const Notice& n : window.notices) {
            EXPECT_NE(n.index, 2) << wait;
            EXPECT_NE(n.message, WM_DOWNLOAD_ALLDONE) << wait;
        }
        EXPECT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 1) << wait;
        server.Reset();
    }
}

// Whatever stands at a save path, the worker is never blocked by it: a pipe (with or
// without a reader) or a folder fails every attempt as a file that cannot be created, and
// the thing at the path is left as it was. (A link there is replaced: see below.)
TEST_F(DownloadEngine, ASavePathThatIsNoRegularFileFailsTheJobWithoutBlocking)
{
    Watchdog watchdog(90, "a worker blocked on a save path");
    const QString url = Serve(QStringLiteral("/x.bin"), Pattern(5000));
    const QByteArray fifo = QFile::encodeName(Dest(QStringLiteral("pipe")));
    const QByteArray readFifo = QFile::encodeName(Dest(QStringLiteral("readpipe")));
    QDir().mkpath(Dest(QStringLiteral("folder")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(readFifo.constData(), 0600), 0);
    const int reader = ::open(readFifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const char* cases[] = {"pipe", "readpipe", "folder"};
    for (int kind : {JOB_RESOURCE, JOB_UPDATE_LIST}) {
        for (const char* name : cases) {
            ForgetNotices();
            server.Reset();
            AddJob(url, Dest(QString::fromLatin1(name)), 5000, kind);
            queue.Start();
            ASSERT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_FINISHED) > 0; })) << name;
            EXPECT_EQ(window.Of(WM_DOWNLOAD_FINISHED)[0].state, JOB_FAILED) << name << " kind " << kind;
            EXPECT_EQ(server.Count(QStringLiteral("/x.bin")), CDownloadThread::kAttempts) << name;
            queue.StopAndWait();
        }
    }
    ::close(reader);
    struct stat st {};
    EXPECT_TRUE(::stat(fifo.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(Dest(QStringLiteral("folder"))).isDir());
}

// A link planted at a save path is never written through: the whole file takes the link's
// own place, while the file or device it leads to stays as it was and, for a link that
// leads nowhere, nothing comes about where it points.
TEST_F(DownloadEngine, ALinkAtASavePathIsReplacedNeverWrittenThrough)
{
    const QString url = Serve(QStringLiteral("/x.bin"), Pattern(5000));
    const QString victim = env.WriteFile(QStringLiteral("home/victim"), "the player's file");
    const QString nowhere = env.Path(QStringLiteral("home/made"));
    QDir().mkpath(Dest(QString()));
    struct Case {
        const char* name;
        QString target;
    } cases[] = {{"to_a_file", victim}, {"to_nothing", nowhere}, {"to_a_device", QStringLiteral("/dev/null")}};
    for (int kind : {JOB_CLIENT, JOB_RESOURCE}) {
        for (const Case& c : cases) {
            const QString link = Dest(QStringLiteral("%1_%2").arg(QLatin1String(c.name)).arg(kind));
            ASSERT_TRUE(QFile::link(c.target, link));
            AddJob(url, link, 5000, kind);
        }
    }
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    queue.StopAndWait();
    ASSERT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 6);
    for (const Notice& n : window.Of(WM_DOWNLOAD_FINISHED)) {
        EXPECT_EQ(n.state, JOB_DONE) << n.savePath.toStdString();
        EXPECT_FALSE(QFileInfo(n.savePath).isSymLink()) << n.savePath.toStdString();
        EXPECT_EQ(ReadAll(n.savePath), Pattern(5000)) << n.savePath.toStdString();
    }
    EXPECT_EQ(ReadAll(victim), QByteArray("the player's file"));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    struct stat st {};
    EXPECT_TRUE(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
}

// No answer may bring more than the list gives for the file: one announcing more fails
// every attempt before the file is touched (the copy there stays as it was), whatever the
// listed size (none, or a negative one, allows no bytes); as many or fewer come whole. The
// totals add the listed sizes up without overflowing. The update list itself may bring up
// to 64 MiB.
TEST_F(DownloadEngine, AnAnswerLongerThanTheListedSizeFailsBeforeAnythingIsWritten)
{
    const QByteArray content = Pattern(5000, 7);
    const std::int64_t big = std::int64_t(1) << 62;
    const struct {
        const char* name;
        std::int64_t listed;
        int kind;
        bool done;
    } cases[] = {
        {"shorter.bin", 4999, JOB_RESOURCE, false}, {"zero.bin", 0, JOB_RESOURCE, false},
        {"negative.bin", -1, JOB_CLIENT, false},    {"exact.bin", 5000, JOB_RESOURCE, true},
        {"huge.bin", big, JOB_RESOURCE, true},      {"huge2.bin", big, JOB_CLIENT, true},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        env.WriteFile(QStringLiteral("dest/") + name, "the copy before");
        AddJob(Serve(QStringLiteral("/") + name, content), Dest(name), c.listed, c.kind);
    }
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    std::map<int, int> states;
    for (const Notice& n : window.Of(WM_DOWNLOAD_FINISHED))
        states[n.index] = n.state;
    int index = 0;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(states[index++], c.done ? JOB_DONE : JOB_FAILED) << c.name;
        EXPECT_EQ(ReadAll(Dest(name)), c.done ? content : QByteArray("the copy before")) << c.name;
        EXPECT_EQ(server.Count(QStringLiteral("/") + name), c.done ? 1 : CDownloadThread::kAttempts) << c.name;
    }
    const auto progress = window.Of(WM_DOWNLOAD_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().total, std::numeric_limits<std::int64_t>::max());
    queue.StopAndWait();

    // A list one byte over 64 MiB (a sparse file: only its announced length matters).
    ForgetNotices();
    const QString list = Serve(QStringLiteral("/list.xml"), "<root/>");
    ASSERT_TRUE(QFile::resize(env.Path(QStringLiteral("srv/list.xml")), kMaxUpdateListBytes + 1));
    const QString path = env.WriteFile(QStringLiteral("runtime/list.xml"), "the list before");
    AddJob(list, path, 0, JOB_UPDATE_LIST);
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    ASSERT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 1);
    EXPECT_EQ(window.Of(WM_DOWNLOAD_FINISHED)[0].state, JOB_FAILED);
    EXPECT_EQ(ReadAll(path), QByteArray("the list before"));
}

// The update list takes its place only whole, in a fresh file of the user's own: a link
// planted at its path is replaced, not written through, and a list that arrives broken
// leaves the one before as it was, with no fresh file left behind.
TEST_F(DownloadEngine, UpdateListIsWrittenToAFreshFileThatTakesItsPlaceWhole)
{
    const QByteArray list = Pattern(3000, 5);
    const QString url = Serve(QStringLiteral("/list.xml"), list);
    const QString path = env.Path(QStringLiteral("runtime/list.xml"));
    const QString victim = env.WriteFile(QStringLiteral("home/victim"), "the player's file");
    ASSERT_TRUE(QFile::link(victim, path));

    AddJob(url, path, 0, JOB_UPDATE_LIST);
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    queue.StopAndWait();
    EXPECT_EQ(ReadAll(victim), QByteArray("the player's file"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(ReadAll(path), list);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    ForgetNotices();
    server.Fault(QStringLiteral("/list.xml"), FaultOf("short"));
    AddJob(url, path, 0, JOB_UPDATE_LIST);
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    queue.StopAndWait();
    ASSERT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 1);
    EXPECT_EQ(window.Of(WM_DOWNLOAD_FINISHED)[0].state, JOB_FAILED);
    EXPECT_EQ(ReadAll(path), list);
    EXPECT_EQ(QDir(env.Path(QStringLiteral("runtime"))).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("list.xml")});
}

// Files in a folder, hidden ones too (received files and their records).
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A connection cut at 40 % and again at 80 % of the file: each attempt continues where
// the last one ended, with one request per cut, and the server sends the file about once.
// The file takes its place whole and checked; nothing else is left beside it.
TEST_F(DownloadEngine, CutConnectionsAreContinuedWithOneRequestEach)
{
    const qint64 size = 1000000;
    const QByteArray content = Pattern(size, 11);
    const QString target = QStringLiteral("/cut.bin");
    server.Fault(target, Cut(size * 4 / 10));
    server.Fault(target, Cut(size * 4 / 10));
    AddJob(Serve(target, content), Dest(QStringLiteral("cut.bin")), size, JOB_CLIENT, Md5(content), Sha(content));
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    EXPECT_EQ(LastAllDone().lParam, 1);
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("cut.bin"))), content);
    EXPECT_EQ(FilesIn(Dest(QString())), QStringList{QStringLiteral("cut.bin")});
    EXPECT_EQ(server.Count(target), 3);
    EXPECT_LE(server.Sent(target), size + qint64(CDownloadThread::kChunkSize));
    const QJsonArray requests = RequestsOf(target);
    ASSERT_EQ(requests.size(), 3);
    const QStringList ranges{QString(), QStringLiteral("bytes=400000-"), QStringLiteral("bytes=800000-")};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject headers = requests[i].toObject()[QStringLiteral("headers")].toObject();
        EXPECT_EQ(headers[QStringLiteral("Range")].toString(), ranges[i]) << i;
        EXPECT_EQ(headers[QStringLiteral("If-Range")].toString().isEmpty(), i == 0) << i;
    }
    // The job's percent and the queue's count only rise, to the file's size.
    int percent = 0;
    std::int64_t taken = 0, network = 0;
    for (const Notice& n : window.Of(WM_DOWNLOAD_PROGRESS)) {
        EXPECT_GE(static_cast<int>(n.wParam), percent);
        percent = static_cast<int>(n.wParam);
        taken += n.bytes;
        network += n.network;
    }
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(taken, size);
    EXPECT_EQ(network, size);
}

// A connection that breaks more often than six times, each time after bringing more of the
// file, still brings it whole: an attempt that moved the file on does not use up the six.
TEST_F(DownloadEngine, AFileCutMoreThanSixTimesEndsWholeWhileEachCutMovesItOn)
{
    const qint64 size = 1000000;
    const QByteArray content = Pattern(size, 12);
    const QString target = QStringLiteral("/often.bin");
    server.Fault(target, Cut(size / 10, 9));
    AddJob(Serve(target, content), Dest(QStringLiteral("often.bin")), size, JOB_CLIENT, Md5(content), Sha(content));
    queue.Start();
    ASSERT_TRUE(WaitAllDone(60000));
    EXPECT_EQ(LastAllDone().lParam, 1);
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("often.bin"))), content);
    EXPECT_EQ(server.Count(target), 10);
    EXPECT_LE(server.Sent(target), size + qint64(CDownloadThread::kChunkSize));
}

// A server that answers a range with the whole file (200) gives the file from that answer,
// without a further request.
TEST_F(DownloadEngine, AServerIgnoringRangesStillGivesAWholeFile)
{
    const qint64 size = 600000;
    const QByteArray content = Pattern(size, 12);
    const QString target = QStringLiteral("/norange.bin");
    server.Fault(target, Cut(size / 2));
    server.Fault(target, FaultOf("ignorerange", 1));
    AddJob(Serve(target, content), Dest(QStringLiteral("norange.bin")), size, JOB_RESOURCE, Md5(content));
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    EXPECT_EQ(LastAllDone().lParam, 1);
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("norange.bin"))), content);
    EXPECT_EQ(server.Count(target), 2);
    EXPECT_FALSE(RequestsOf(target)[1].toObject()[QStringLiteral("headers")].toObject()[QStringLiteral("Range")]
                     .toString()
                     .isEmpty());
    std::int64_t taken = 0, again = 0;
    for (const Notice& n : window.Of(WM_DOWNLOAD_PROGRESS)) {
        EXPECT_GE(n.bytes, 0);
        taken += n.bytes;
        again += n.again;
    }
    EXPECT_EQ(taken, size);
    EXPECT_EQ(again, 0); // what had to come again has come
}

// A job that finally fails keeps the save path as it was and a received file only when it
// can be continued; the next run continues it with one request, the bytes it held counted
// as done from the start, and the file ends whole. Where the server refuses the range
// (416), the file starts over with the next attempt and ends whole as well.
TEST_F(DownloadEngine, AReceivedFileIsContinuedByTheNextRun)
{
    const qint64 size = 700000, cut = size * 4 / 10;
    const struct {
        const char* name;
        bool refused;
    } cases[] = {{"again.bin", false}, {"refused.bin", true}};
    for (const auto& c : cases) {
        ForgetNotices();
        server.Reset();
        const QString name = QString::fromLatin1(c.name);
        const QByteArray content = Pattern(size, 13);
        const QString target = QStringLiteral("/") + name;
        const QString url = Serve(target, content);
        const QString save = env.WriteFile(QStringLiteral("dest/") + name, "the player's copy");
        server.Fault(target, Cut(cut));
        // The cut moved the file on, so six attempts that bring nothing follow before the job fails.
        server.Fault(target, QJsonObject{{"fault", "status"}, {"status", 404}, {"times", 6}});
        AddJob(url, save, size, JOB_RESOURCE, Md5(content));
        queue.Start();
        ASSERT_TRUE(WaitAllDone());
        queue.StopAndWait();
        EXPECT_EQ(LastAllDone().lParam, 0);
        EXPECT_EQ(ReadAll(save), QByteArray("the player's copy"));
        EXPECT_EQ(QFileInfo(ReceivedPathFor(save)).size(), cut);

        ForgetNotices();
        server.Reset();
        if (c.refused)
            server.Fault(target, QJsonObject{{"fault", "status"}, {"status", 416}, {"times", 1}});
        AddJob(url, save, size, JOB_RESOURCE, Md5(content));
        queue.Start();
        ASSERT_TRUE(WaitAllDone());
        queue.StopAndWait();
        EXPECT_EQ(LastAllDone().lParam, 1) << c.name;
        EXPECT_EQ(ReadAll(save), content) << c.name;
        const QJsonArray requests = RequestsOf(target);
        ASSERT_EQ(requests.size(), c.refused ? 2 : 1) << c.name;
        EXPECT_EQ(requests[0].toObject()[QStringLiteral("headers")].toObject()[QStringLiteral("Range")].toString(),
                  QStringLiteral("bytes=%1-").arg(cut));
        if (c.refused) {
            EXPECT_FALSE(requests[1].toObject()[QStringLiteral("headers")].toObject().contains(QStringLiteral("Range")));
        }
        EXPECT_EQ(server.Sent(target), c.refused ? size : size - cut) << c.name;
        EXPECT_EQ(FilesIn(Dest(QString())).filter(name), QStringList{name});
        const auto progress = window.Of(WM_DOWNLOAD_PROGRESS);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front().bytes, cut);
        EXPECT_EQ(progress.front().network, 0);
        EXPECT_EQ(progress.back().received, size);
    }
}

// The file changes on the server between a cut and the retry: the retry's If-Range no
// longer matches, the server answers with the whole new file, and that is received from
// its start and ends whole. Counts never go back; what came twice is told as coming again.
TEST_F(DownloadEngine, AFileChangedOnTheServerBetweenCutAndRetryStartsOver)
{
    const qint64 size = 700000, cut = size * 4 / 10;
    const QByteArray before = Pattern(size, 13), after = Pattern(size, 14);
    const QString target = QStringLiteral("/changed.bin");
    const QString save = Dest(QStringLiteral("changed.bin"));
    server.Fault(target, Cut(cut));
    // The retry follows the cut almost at once: its answer waits until the file has changed.
    server.Fault(target, QJsonObject{{"fault", "delay"}, {"seconds", 0.5}, {"times", 1}});
    AddJob(Serve(target, before), save, size, JOB_RESOURCE, Md5(after));
    queue.Start();
    // Once bytes have come the server has the old file open; the new one takes its place
    // (with another time, so another validator) while the worker waits to retry.
    ASSERT_TRUE(window.WaitUntil([&] { return QFileInfo(ReceivedPathFor(save)).size() > 0; }));
    const QString served = env.Path(QStringLiteral("srv") + target);
    const QString fresh = env.WriteFile(QStringLiteral("fresh.bin"), after);
    {
        QFile f(fresh);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(served).constData()), 0);
    ASSERT_TRUE(WaitAllDone());
    EXPECT_EQ(LastAllDone().lParam, 1);
    EXPECT_EQ(ReadAll(save), after);
    EXPECT_EQ(server.Count(target), 2);
    const QJsonArray requests = RequestsOf(target);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[1].toObject()[QStringLiteral("headers")].toObject()[QStringLiteral("If-Range")]
                     .toString()
                     .isEmpty());
    EXPECT_EQ(server.Sent(target), cut + size);
    std::int64_t taken = 0, network = 0, again = 0, maxAgain = 0;
    for (const Notice& n : window.Of(WM_DOWNLOAD_PROGRESS)) {
        EXPECT_GE(n.bytes, 0);
        taken += n.bytes;
        network += n.network;
        again += n.again;
        maxAgain = std::max(maxAgain, again);
    }
    EXPECT_EQ(taken, size);
    EXPECT_EQ(network, cut + size);
    EXPECT_EQ(again, 0);
    EXPECT_GE(maxAgain, cut - qint64(CDownloadThread::kChunkSize));
}

// A body whose digest does not match the list is never placed: every attempt discards it
// and fails, and after the last the player's copy at the save path is as it was, with no
// received file left beside it.
TEST_F(DownloadEngine, ABodyWithTheWrongDigestIsNeverPlaced)
{
    const QByteArray content = Pattern(300000, 15);
    const struct {
        const char* name;
        QString md5, sha256;
    } cases[] = {
        {"md5.bin", Md5("something else"), QString()},
        {"sha.bin", Md5(content), Sha("something else")},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        env.WriteFile(QStringLiteral("dest/") + name, "the player's copy");
        AddJob(Serve(QStringLiteral("/") + name, content), Dest(name), content.size(), JOB_RESOURCE, c.md5, c.sha256);
    }
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    EXPECT_EQ(LastAllDone().lParam, 0);
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // Each attempt brings the whole file: three times its size ends the job.
        EXPECT_EQ(server.Count(QStringLiteral("/") + name), CDownloadThread::kMostFetched) << c.name;
        EXPECT_EQ(ReadAll(Dest(name)), QByteArray("the player's copy")) << c.name;
    }
    EXPECT_EQ(FilesIn(Dest(QString())), (QStringList{QStringLiteral("md5.bin"), QStringLiteral("sha.bin")}));
}

// Whatever stands where a file is received (a pipe with or without a reader, a folder, a
// link) is treated as the same at the save path: the job fails without blocking, the thing
// stays as it was, and nothing is written through a link.
TEST_F(DownloadEngine, WhatStandsWhereAFileIsReceivedIsNeverUsed)
{
    Watchdog watchdog(90, "a worker blocked on a received file's place");
    const QByteArray content = Pattern(5000, 16);
    const QString url = Serve(QStringLiteral("/x.bin"), content);
    const QString victim = env.WriteFile(QStringLiteral("home/victim"), "the player's file");
    QDir().mkpath(Dest(QString()));
    const char* names[] = {"pipe", "readpipe", "folder", "link"};
    int reader = -1;
    for (const char* name : names) {
        const QString save = Dest(QString::fromLatin1(name));
        const QByteArray place = QFile::encodeName(ReceivedPathFor(save));
        const std::string kind = name;
        if (kind == "pipe" || kind == "readpipe") {
            ASSERT_EQ(::mkfifo(place.constData(), 0600), 0);
        }
        if (kind == "readpipe") {
            ASSERT_GE(reader = ::open(place.constData(), O_RDONLY | O_NONBLOCK), 0);
        }
        if (kind == "folder") {
            ASSERT_TRUE(QDir().mkpath(ReceivedPathFor(save)));
        }
        if (kind == "link") {
            ASSERT_TRUE(QFile::link(victim, ReceivedPathFor(save)));
        }
        AddJob(url, save, content.size(), JOB_RESOURCE, Md5(content));
    }
    queue.Start();
    ASSERT_TRUE(WaitAllDone(60000));
    queue.StopAndWait();
    ASSERT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 4);
    for (const Notice& n : window.Of(WM_DOWNLOAD_FINISHED)) {
        EXPECT_EQ(n.state, JOB_FAILED) << n.savePath.toStdString();
        EXPECT_FALSE(QFileInfo::exists(n.savePath)) << n.savePath.toStdString();
    }
    EXPECT_EQ(server.Count(QStringLiteral("/x.bin")), 4 * CDownloadThread::kAttempts);
    ::close(reader);
    struct stat st {};
    EXPECT_TRUE(::lstat(QFile::encodeName(ReceivedPathFor(Dest(QStringLiteral("pipe")))).constData(), &st) == 0 &&
                S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(ReceivedPathFor(Dest(QStringLiteral("folder")))).isDir());
    EXPECT_TRUE(QFileInfo(ReceivedPathFor(Dest(QStringLiteral("link")))).isSymLink());
    EXPECT_EQ(ReadAll(victim), QByteArray("the player's file"));
}

// After a failure that may pass, the next attempt waits; a Retry-After is waited out, and
// a stop ends the wait at once.
TEST_F(DownloadEngine, RetryAfterIsWaitedOutAndAStopEndsTheWait)
{
    const QString target = QStringLiteral("/busy.bin");
    server.Fault(target, QJsonObject{{"fault", "status"}, {"status", 503}, {"retry_after", 20}});
    AddJob(Serve(target, Pattern(1000)), Dest(QStringLiteral("busy.bin")), 1000);
    queue.Start();
    ASSERT_TRUE(window.WaitUntil([&] { return server.Count(target) == 1; }));
    window.WaitUntil([] { return false; }, 1500);
    EXPECT_EQ(server.Count(target), 1);
    const auto stopAt = std::chrono::steady_clock::now();
    queue.StopAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(5));
    EXPECT_EQ(server.Count(target), 1);
    EXPECT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 0);
}

// Two jobs for one save path: the second waits for the first and never shares its received
// file. When both list the same file, the second finds it placed and asks for nothing; when
// they list different files, each is placed whole in turn and the later one stays.
TEST_F(DownloadEngine, TwoJobsForOneSavePathNeverShareTheReceivedFile)
{
    const qint64 size = 400000;
    const QByteArray first = Pattern(size, 21), second = Pattern(size, 22);
    const struct {
        const char* name;
        bool sameFile;
    } cases[] = {{"same.map", true}, {"other.map", false}};
    for (const auto& c : cases) {
        ForgetNotices();
        server.Reset();
        const QString name = QString::fromLatin1(c.name);
        const QString a = QStringLiteral("/a/") + name, b = QStringLiteral("/b/") + name;
        // The first comes slowly, so the other worker takes the second job meanwhile.
        server.Fault(a, QJsonObject{{"fault", "slow"}, {"rate", 800000}, {"block", 16384}});
        const QByteArray later = c.sameFile ? first : second;
        AddJob(Serve(a, first), Dest(name), size, JOB_RESOURCE, Md5(first));
        AddJob(Serve(b, later), Dest(name), size, JOB_RESOURCE, Md5(later));
        queue.Start();
        ASSERT_TRUE(WaitAllDone()) << c.name;
        EXPECT_EQ(LastAllDone().lParam, 1) << c.name;
        EXPECT_EQ(ReadAll(Dest(name)), later) << c.name;
        EXPECT_EQ(server.Count(a), 1) << c.name;
        EXPECT_EQ(server.Count(b), c.sameFile ? 0 : 1) << c.name;
        queue.StopAndWait();
    }
    EXPECT_EQ(FilesIn(Dest(QString())),
              (QStringList{QStringLiteral("other.map"), QStringLiteral("same.map")}));
}

// Bytes that reach the received file other than through the job (here zeros written over
// its start while it is received) are caught before it is placed: what is placed is what
// the disk holds, checked; the player's copy stays until then and the file ends whole.
TEST_F(DownloadEngine, WhatIsPlacedIsCheckedAsTheDiskHoldsIt)
{
    const qint64 size = 600000;
    const QByteArray content = Pattern(size, 23);
    const QString target = QStringLiteral("/holed.bin");
    server.Fault(target, QJsonObject{{"fault", "slow"}, {"rate", 1200000}, {"block", 16384}, {"times", 1}});
    env.WriteFile(QStringLiteral("dest/holed.bin"), "the player's copy");
    AddJob(Serve(target, content), Dest(QStringLiteral("holed.bin")), size, JOB_RESOURCE, Md5(content));
    queue.Start();
    const QString part = ReceivedPathFor(Dest(QStringLiteral("holed.bin")));
    ASSERT_TRUE(window.WaitUntil([&] { return QFileInfo(part).size() >= 200000; }));
    {
        QFile other(part);
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        other.write(QByteArray(100000, '\0'));
    }
    ASSERT_TRUE(WaitAllDone());
    EXPECT_EQ(LastAllDone().lParam, 1);
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("holed.bin"))), content);
    EXPECT_EQ(server.Count(target), 2);
}

// An answer without a length (chunked, or ended by closing) is taken when what came has the
// listed size and digests, for a file and for the update list; a file listed empty comes
// from an empty body. One that brings more than the file may hold, or never ends, fails
// without placing anything; the update list is bounded by the most a list may be.
TEST_F(DownloadEngine, AnswersWithoutALengthAndEmptyFilesAreTakenWhenTheDigestsAgree)
{
    Watchdog watchdog(120, "an endless answer was never bounded");
    const QByteArray content = Pattern(300000, 24);
    const QJsonObject endless{{"fault", "chunked"}, {"endless", true}, {"block", 1 << 20}};
    const struct {
        const char* name;
        QJsonObject fault; // empty: none
        QByteArray served;
        qint64 listedSize;
        QString md5;
        int kind;
        bool done;
    } cases[] = {
        {"chunked.bin", FaultOf("chunked"), content, content.size(), Md5(content), JOB_RESOURCE, true},
        {"closed.bin", FaultOf("nolength"), content, content.size(), Md5(content), JOB_CLIENT, true},
        {"list.xml", FaultOf("chunked"), content, 0, QString(), JOB_UPDATE_LIST, true},
        {"empty.bin", {}, QByteArray(), 0, Md5(QByteArray()), JOB_RESOURCE, true},
        {"emptychunked.bin", FaultOf("chunked"), QByteArray(), 0, Md5(QByteArray()), JOB_RESOURCE, true},
        {"wrongdigest.bin", FaultOf("chunked"), content, content.size(), Md5("other"), JOB_RESOURCE, false},
        {"short.bin", FaultOf("nolength"), content.left(200000), content.size(), Md5(content), JOB_RESOURCE,
         false},
        {"longer.bin", FaultOf("chunked"), content + "more", content.size(), Md5(content), JOB_RESOURCE,
         false},
        {"endless.bin", endless, content, content.size(), Md5(content), JOB_RESOURCE, false},
        {"emptylisted.bin", FaultOf("nolength"), content, 0, Md5(QByteArray()), JOB_RESOURCE, false},
        {"endless.xml", endless, content, 0, QString(), JOB_UPDATE_LIST, false},
    };
    for (const auto& c : cases) {
        const QString target = QStringLiteral("/") + QString::fromLatin1(c.name);
        if (!c.fault.isEmpty())
            server.Fault(target, c.fault);
        AddJob(Serve(target, c.served), Dest(QString::fromLatin1(c.name)), c.listedSize, c.kind, c.md5);
    }
    queue.Start();
    ASSERT_TRUE(WaitAllDone(100000));
    std::map<QString, int> states;
    for (const Notice& n : window.Of(WM_DOWNLOAD_FINISHED))
        states[QFileInfo(n.savePath).fileName()] = n.state;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(states[name], c.done ? JOB_DONE : JOB_FAILED) << c.name;
        const QString dest = Dest(name);
        EXPECT_EQ(QFileInfo::exists(dest), c.done) << c.name;
        if (c.done) {
            EXPECT_EQ(ReadAll(dest), c.served) << c.name;
            EXPECT_EQ(server.Count(QStringLiteral("/") + name), 1) << c.name;
        }
    }
    // An endless list is cut off at the most a list may be, in every attempt.
    EXPECT_LE(server.Sent(QStringLiteral("/endless.xml")),
              CDownloadThread::kAttempts * (kMaxUpdateListBytes + 32 * 1024 * 1024));
}

// The attempts a job may make are bounded however the server answers. Progress counts only
// beyond the furthest byte the job has reached: a file that a refused range (416) makes
// start over does not earn six attempts again by coming back as far. A job that moves on
// every time ends after 30 attempts, and one whose answers keep starting over with more
// each time once the network has brought three times the listed size.
TEST_F(DownloadEngine, AJobEndsHoweverItsAttemptsMoveOn)
{
    Watchdog watchdog(120, "a job went on for ever");
    const qint64 size = 3000000;
    const QByteArray content = Pattern(size, 25);
    const struct {
        const char* name;
        int requests; // until the job ends
        QList<QJsonObject> faults;
    } cases[] = {
        {"alternating.bin", 7,
         [] {
             QList<QJsonObject> f;
             for (int i = 0; i < 40; ++i)
                 f << Cut(100000) << QJsonObject{{"fault", "status"}, {"status", 416}, {"times", 1}};
             return f;
         }()},
        {"creeping.bin", CDownloadThread::kMostAttempts,
         [] {
             QList<QJsonObject> f;
             for (int i = 0; i < 45; ++i)
                 f << Cut(66000);
             return f;
         }()},
        {"growing.bin", 8,
         [] {
             QList<QJsonObject> f;
             for (int i = 1; i <= 9; ++i)
                 f << QJsonObject{{"fault", "cut"}, {"bytes", i * 300000}, {"ranges", false}, {"times", 1}};
             return f;
         }()},
    };
    for (const auto& c : cases) {
        const QString target = QStringLiteral("/") + QString::fromLatin1(c.name);
        for (const QJsonObject& f : c.faults)
            server.Fault(target, f);
        AddJob(Serve(target, content), Dest(QString::fromLatin1(c.name)), size, JOB_RESOURCE, Md5(content));
    }
    queue.Start();
    ASSERT_TRUE(WaitAllDone(100000));
    EXPECT_EQ(LastAllDone().lParam, 0);
    for (const Notice& n : window.Of(WM_DOWNLOAD_FINISHED))
        EXPECT_EQ(n.state, JOB_FAILED) << n.savePath.toStdString();
    for (const auto& c : cases)
        EXPECT_EQ(server.Count(QStringLiteral("/") + QString::fromLatin1(c.name)), c.requests) << c.name;
}

// A name of 250 to 255 bytes, too long to bear ".<name>.part" beside it, is received under
// a shorter name, continued after a cut, and placed under its own.
TEST_F(DownloadEngine, NamesUpToTheLimitAreReceivedUnderAShorterName)
{
    const qint64 size = 500000;
    const QByteArray content = Pattern(size, 26);
    QStringList names;
    for (int length : {250, 255})
        names << QString(length - 4, QLatin1Char('n')) + QStringLiteral(".bin");
    for (const QString& name : names) {
        const QString target = QStringLiteral("/") + name;
        server.Fault(target, Cut(size / 2));
        AddJob(Serve(target, content), Dest(name), size, JOB_RESOURCE, Md5(content));
    }
    queue.Start();
    ASSERT_TRUE(WaitAllDone());
    EXPECT_EQ(LastAllDone().lParam, 1);
    for (const QString& name : names) {
        EXPECT_EQ(ReadAll(Dest(name)), content) << name.size();
        EXPECT_EQ(server.Count(QStringLiteral("/") + name), 2) << name.size();
        EXPECT_LE(QFileInfo(ReceivedPathFor(Dest(name))).fileName().toUtf8().size() + 5, 255);
    }
    EXPECT_EQ(FilesIn(Dest(QString())).size(), names.size());
}

// An https address is fetched over TLS with the certificate checked: a server whose
// certificate nobody vouches for is refused at every attempt, before any request is sent.
// An http address to the same port speaks plain HTTP.
TEST(DownloadTls, HttpsIsTlsWithCertificateVerification)
{
    IsolatedEnv env;
    const QString cert = env.Path(QStringLiteral("cert.pem")), key = env.Path(QStringLiteral("key.pem"));
    ASSERT_EQ(RunToEnd("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-days",
                                   "1", "-keyout", key.toStdString(), "-out", cert.toStdString()}),
              0);
    env.WriteFile(QStringLiteral("srv/a.txt"), "hello");
    OperatorServer server(env.Path(QStringLiteral("srv")), {"--tls-cert", cert, "--tls-key", key});
    ASSERT_NE(server.Port(), 0);

    NoticeRecorder window;
    DownloadManager queue(&window);
    const QString https = server.Url(QStringLiteral("/a.txt"));
    ASSERT_TRUE(https.startsWith(QStringLiteral("https://")));
    queue.AddJob(DownloadTask{https, env.Path(QStringLiteral("dest/a.txt")), 5, JOB_RESOURCE});
    queue.AddJob(DownloadTask{QString(https).replace(QStringLiteral("https:"), QStringLiteral("http:")),
                              env.Path(QStringLiteral("dest/b.txt")), 5, JOB_RESOURCE});
    queue.Start();
    ASSERT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_FINISHED) == 2; }));
    queue.StopAndWait();

    for (const Notice& n : window.Of(WM_DOWNLOAD_FINISHED))
        EXPECT_EQ(n.state, JOB_FAILED);
    const QStringList errors = server.TlsErrors();
    EXPECT_EQ(errors.count(QStringLiteral("TLSV1_ALERT_UNKNOWN_CA")), 6) << errors.join(u',').toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("HTTP_REQUEST")), 6) << errors.join(u',').toStdString();
    EXPECT_EQ(server.Count(QStringLiteral("/a.txt")), 0);
    EXPECT_FALSE(QFile::exists(env.Path(QStringLiteral("dest/a.txt"))));
}

} // namespace
