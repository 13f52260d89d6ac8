// Files with several addresses: the download engine against several operator servers on
// loopback, each serving the same files, some of them misbehaving.
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "NoticeRecorder.h"
#include "support/OperatorServer.h"
#include "support/TestEnv.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"

namespace {

QByteArray Content(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 13 + seed * 101 + i / 509) & 0xFF);
    return data;
}

QString Md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// A loopback port nothing listens on: connections to it are refused.
int RefusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

QJsonObject Fault(const char* name, QJsonObject options = {})
{
    options[QStringLiteral("fault")] = QString::fromUtf8(name);
    return options;
}

// Three servers, each with a folder of its own holding the same files.
class Mirrors : public ::testing::Test {
protected:
    static constexpr int kServers = 3;

    void SetUp() override
    {
        for (int i = 0; i < kServers; ++i) {
            servers.push_back(std::make_unique<OperatorServer>(Folder(i)));
            ASSERT_NE(servers.back()->Port(), 0);
        }
    }
    QString Folder(int server) const { return env.Path(QStringLiteral("srv%1").arg(server)); }
    QString Dest(const QString& name) const { return env.Path(QStringLiteral("dest/") + name); }

    // The file on every server, with the same modification time (so the same validators)
    // unless otherTimeOn names a server that has it from another time.
    void Serve(const QString& target, const QByteArray& content, int otherTimeOn = -1)
    {
        for (int i = 0; i < kServers; ++i) {
            const QString path = env.WriteFile(QStringLiteral("srv%1").arg(i) + target, content);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            const QDateTime when = QDateTime::fromSecsSinceEpoch(i == otherTimeOn ? 1700000000 : 1600000000);
            ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        }
    }
    // A job for the file at the servers' addresses, in the order given.
    DownloadTask Task(const QString& target, const QByteArray& content, const QStringList& addresses) const
    {
        DownloadTask task{addresses.front(), Dest(target.mid(1)), content.size(), JOB_RESOURCE, Md5(content)};
        task.mirrors = addresses.mid(1);
        return task;
    }
    QStringList At(const QString& target, const std::vector<int>& order) const
    {
        QStringList out;
        for (int i : order)
            out << servers[static_cast<std::size_t>(i)]->Url(target);
        return out;
    }
    // Runs one phase of the queue to its end.
    static bool RunPhase(DownloadManager& queue, NoticeRecorder& window, const QList<DownloadTask>& tasks,
                         int timeoutMs = 30000)
    {
        window.notices.clear();
        for (const DownloadTask& task : tasks)
            queue.AddJob(task);
        queue.Start();
        const bool ended =
            window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_ALLDONE) > 0; }, timeoutMs);
        queue.StopAndWait();
        return ended;
    }
    static QJsonObject Headers(const QJsonValue& request)
    {
        return request.toObject()[QStringLiteral("headers")].toObject();
    }
    static bool Ranged(OperatorServer& server, const QString& target)
    {
        for (const auto& r : server.Requests()) {
            if (r.toObject()[QStringLiteral("target")].toString() == target)
                return Headers(r).contains(QStringLiteral("Range"));
        }
        return false;
    }

    IsolatedEnv env;
    std::vector<std::unique_ptr<OperatorServer>> servers;
};

} // namespace

// Every way the first address can fail moves the file on to the next, where it ends
// whole; a file cut short there is continued from the mirror only when its validator is
// the same there.
TEST_F(Mirrors, EachFailureMovesTheFileToTheNextAddress)
{
    struct Case {
        const char* what;
        QJsonObject fault; // on the first server; none: its address refuses connections
        bool asksRest;     // the second server is asked for the rest (a range)
        bool continued;    // and sends only the rest
        int otherTimeOn = -1;
    } cases[] = {
        {"refused", {}, false, false},
        {"cut midway", Fault("short"), true, true},
        {"reset midway", Fault("reset"), true, true},
        {"cut midway, another validator at the mirror", Fault("short"), true, false, 1},
        {"500", Fault("status", {{"status", 500}}), false, false},
        {"404", Fault("status", {{"status", 404}}), false, false},
        {"wrong bytes", Fault("wrongbytes"), false, false},
        {"accepts and never answers", Fault("blackhole", {{"seconds", 20}}), false, false},
    };
    const int size = 300000;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = QStringLiteral("/f%1.bin").arg(n);
        const QByteArray content = Content(size, n++);
        Serve(target, content, c.otherTimeOn);
        QStringList addresses = At(target, {0, 1, 2});
        if (c.fault.isEmpty())
            addresses[0] = QStringLiteral("http://127.0.0.1:%1%2").arg(RefusingPort()).arg(target);
        else
            servers[0]->Fault(target, c.fault);

        NoticeRecorder window;
        DownloadManager queue(&window); // a fresh run: nothing known of the servers
        ASSERT_TRUE(RunPhase(queue, window, {Task(target, content, addresses)}));
        ASSERT_EQ(window.CountOf(WM_DOWNLOAD_FINISHED), 1);
        const Notice finished = window.Of(WM_DOWNLOAD_FINISHED).front();
        EXPECT_EQ(finished.state, JOB_DONE);
        EXPECT_EQ(finished.url, addresses[0]) << "the job is still named by its listed address";
        EXPECT_EQ(finished.source, addresses[1]);
        EXPECT_EQ(ReadAll(Dest(target.mid(1))), content);
        if (!c.fault.isEmpty()) {
            EXPECT_EQ(servers[0]->Count(target), 1);
        }
        EXPECT_EQ(servers[1]->Count(target), 1);
        EXPECT_EQ(servers[2]->Count(target), 0);
        EXPECT_EQ(Ranged(*servers[1], target), c.asksRest);
        if (c.continued)
            EXPECT_LT(servers[1]->Sent(target), size);
        else
            EXPECT_EQ(servers[1]->Sent(target), size);
    }
}

// The six attempts are the file's across its addresses; with more addresses than six,
// each is tried once.
TEST_F(Mirrors, AttemptsAreCountedAcrossAddressesAndEachAddressIsTried)
{
    const QByteArray content = Content(5000, 7);
    Serve(QStringLiteral("/all500.bin"), content);
    for (auto& server : servers)
        server->Fault(QStringLiteral("/all500.bin"), Fault("status", {{"status", 500}}));
    Serve(QStringLiteral("/last.bin"), content);
    QStringList many;
    for (int i = 0; i < 8; ++i)
        many << QStringLiteral("http://127.0.0.1:%1/last.bin").arg(RefusingPort());
    many << servers[2]->Url(QStringLiteral("/last.bin"));

    NoticeRecorder window;
    DownloadManager queue(&window);
    ASSERT_TRUE(RunPhase(queue, window, {Task(QStringLiteral("/all500.bin"), content,
                                              At(QStringLiteral("/all500.bin"), {0, 1, 2})),
                                         Task(QStringLiteral("/last.bin"), content, many)}));
    std::map<QString, int> states;
    for (const Notice& n : window.Of(WM_DOWNLOAD_FINISHED))
        states[n.url] = n.state;
    EXPECT_EQ(states[servers[0]->Url(QStringLiteral("/all500.bin"))], JOB_FAILED);
    for (auto& server : servers)
        EXPECT_EQ(server->Count(QStringLiteral("/all500.bin")), 2) << "six attempts, two at each";
    EXPECT_EQ(states[many.front()], JOB_DONE) << "the ninth address, on the ninth attempt";
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("last.bin"))), content);
}

// What a run learns of a server holds for every later file, also in later phases: one
// that failed twice or sent wrong bytes once is asked last; the fastest is asked first.
TEST_F(Mirrors, HealthOrdersTheAddressesOfLaterFiles)
{
    struct Case {
        const char* what;
        QJsonObject fault; // on server 0, for every file
        int firstPhaseFiles;
    } cases[] = {
        {"failing", Fault("status", {{"status", 503}}), 2},
        {"wrong bytes once", Fault("wrongbytes"), 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& server : servers)
            server->Reset();
        servers[0]->Fault(QStringLiteral("*"), c.fault);
        QList<DownloadTask> first, later;
        for (int i = 0; i < c.firstPhaseFiles + 6; ++i) {
            const QString target = QStringLiteral("/h%1_%2.bin").arg(n).arg(i);
            const QByteArray content = Content(20000, i);
            Serve(target, content);
            (i < c.firstPhaseFiles ? first : later) << Task(target, content, At(target, {0, 1, 2}));
        }
        ++n;
        NoticeRecorder window;
        DownloadManager queue(&window);
        ASSERT_TRUE(RunPhase(queue, window, first));
        const qsizetype asked = servers[0]->Requests().size();
        EXPECT_GE(asked, 1);
        EXPECT_LE(asked, c.firstPhaseFiles);
        ASSERT_TRUE(RunPhase(queue, window, later)) << "the same run, a later phase";
        for (const Notice& f : window.Of(WM_DOWNLOAD_FINISHED))
            EXPECT_EQ(f.state, JOB_DONE);
        EXPECT_EQ(servers[0]->Requests().size(), asked) << "asked last, so never again";
        for (const DownloadTask& t : first + later)
            EXPECT_EQ(ReadAll(t.savePath), ReadAll(Folder(2) + t.url.mid(t.url.lastIndexOf('/'))));
    }
}

TEST_F(Mirrors, TheFastestServerIsPreferredOnceEachHasServed)
{
    // Server 1 sends 40 KB/s, server 2 answers each request after 150 ms; server 0 is the
    // fastest. Each is asked once or twice while it is new, then server 0 takes the rest.
    servers[1]->Fault(QStringLiteral("*"), Fault("slow", {{"rate", 40000}}));
    servers[2]->Fault(QStringLiteral("*"), Fault("delay", {{"seconds", 0.15}}));
    QList<DownloadTask> tasks;
    for (int i = 0; i < 16; ++i) {
        const QString target = QStringLiteral("/s%1.bin").arg(i);
        const QByteArray content = Content(10000, i);
        Serve(target, content);
        tasks << Task(target, content, At(target, {1, 2, 0}));
    }
    NoticeRecorder window;
    DownloadManager queue(&window);
    ASSERT_TRUE(RunPhase(queue, window, tasks));
    for (const Notice& f : window.Of(WM_DOWNLOAD_FINISHED))
        EXPECT_EQ(f.state, JOB_DONE);
    EXPECT_LE(servers[1]->Requests().size(), 2);
    EXPECT_LE(servers[2]->Requests().size(), 3);
    EXPECT_GE(servers[0]->Requests().size(), 11);
}

// A file whose first address crawls, or does not answer, while another of its servers is
// known to serve goes on from that one within seconds, continuing what came.
TEST_F(Mirrors, AFileLeavesACrawlingOrSilentServerForOneThatServes)
{
    struct Case {
        const char* what;
        QJsonObject fault;
        bool cameBefore; // bytes came from the first server before the file moved on
    } cases[] = {
        {"crawls", Fault("slow", {{"rate", 100000}, {"block", 8192}}), true},
        {"accepts and never answers", Fault("blackhole", {{"seconds", 20}}), false},
    };
    const QByteArray small = Content(100000, 1);
    Serve(QStringLiteral("/small.bin"), small);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = QStringLiteral("/big%1.bin").arg(n);
        const QByteArray big = Content(2000000, 2 + n++);
        Serve(target, big);
        servers[0]->Fault(target, c.fault);

        NoticeRecorder window;
        DownloadManager queue(&window);
        // The run has seen server 1 serve.
        ASSERT_TRUE(RunPhase(queue, window, {Task(QStringLiteral("/small.bin"), small, At(QStringLiteral("/small.bin"), {1}))}));
        ASSERT_TRUE(RunPhase(queue, window, {Task(target, big, At(target, {0, 1}))}, 8000))
            << "well before the 10 s idle limit";
        EXPECT_EQ(window.Of(WM_DOWNLOAD_FINISHED).front().state, JOB_DONE);
        EXPECT_EQ(ReadAll(Dest(target.mid(1))), big);
        EXPECT_EQ(servers[0]->Count(target), 1);
        EXPECT_EQ(servers[1]->Count(target), 1);
        EXPECT_EQ(Ranged(*servers[1], target), c.cameBefore);
        const qint64 firstPart = servers[0]->Sent(target);
        EXPECT_LT(firstPart, big.size() / 2);
        if (c.cameBefore) {
            EXPECT_GT(firstPart, 0);
            EXPECT_LT(servers[1]->Sent(target), big.size()) << "only the rest";
        } else {
            EXPECT_EQ(servers[1]->Sent(target), big.size());
        }
    }
}
