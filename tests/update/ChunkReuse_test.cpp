// A resource with a chunk index listed, fetched over an older copy at its save path,
// against the operator server: what the old copy shares is copied, only the rest comes by
// range, and every way the reuse cannot go ahead ends in the whole file, without an error.
#include <gtest/gtest.h>

#include <random>

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include "NoticeRecorder.h"
#include "support/OperatorServer.h"
#include "support/TestEnv.h"
#include "update/ChunkIndex.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"
#include "update/FileChunks.h"
#include "update/FileDigests.h"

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
    qint64 fileSent = 0;    // body bytes the server sent of the file
    qint64 indexSent = 0;   // and of its index
    int fileRequests = 0;
    int errors = 0;
    std::int64_t countedDone = 0; // bytes the progress notices counted as done
    std::int64_t network = 0;     // bytes they counted as fetched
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
    if (!noOld)
        EXPECT_TRUE(WriteFile(dest, oldBytes));

    OperatorServer server(env.Path(QStringLiteral("srv")));
    EXPECT_NE(server.Port(), 0);
    if (!fault.isEmpty())
        server.Fault(QStringLiteral("/r.bin"), fault);
    if (!indexFault.isEmpty())
        server.Fault(QStringLiteral("/r.bin.chunks"), indexFault);
    NoticeRecorder window;
    DownloadManager queue(&window);
    const FileDigests::Result digests = FileDigests::OfBytes(newBytes, true, true);
    DownloadTask task{server.Url(QStringLiteral("/r.bin")), dest, newBytes.size(), JOB_RESOURCE, digests.md5,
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
        out.countedDone += n.bytes;
        out.network += n.network;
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
        if (c.withoutBlocks)
            EXPECT_GT(out.fileSent, kChunkMin);
        EXPECT_LT(out.fileSent, c.newBytes.size() / 2);
        // Progress counts the whole file as done, of which only the fetched bytes came over
        // the network.
        EXPECT_EQ(out.countedDone, c.newBytes.size());
        EXPECT_EQ(out.network, out.fileSent);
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
        bool wholeOnly; // the file's bytes sent are exactly one whole file
    };
    const QString wrongIndex(64, QLatin1Char('0'));
    const Case cases[] = {
        {"no old copy", true, {}, {}, true},
        {"wrong index", false, wrongIndex, {}, true},
        {"server ignores ranges", false, {}, QJsonObject{{"fault", "ignorerange"}, {"times", 1}}, false},
        {"wrong bytes in a range", false, {}, QJsonObject{{"fault", "wrongbytes"}, {"times", 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = Fetch(changed, base, c.noOld, c.listedIndex, c.fault);
        EXPECT_TRUE(out.allDone);
        EXPECT_EQ(out.placed, changed);
        EXPECT_EQ(out.errors, 0);
        if (c.wholeOnly) {
            EXPECT_EQ(out.fileSent, changed.size());
            EXPECT_EQ(out.fileRequests, 1);
        } else {
            EXPECT_GE(out.fileRequests, 2); // the range asked, then the whole file
        }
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
