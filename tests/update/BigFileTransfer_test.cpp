// A file larger than 2 GiB (sparse on the server's side) fetched through the engine:
// sizes, percents and totals stay right past the 32-bit range.
#include <gtest/gtest.h>
#include <QFile>
#include <QDir>
#include <QFileInfo>

#include "NoticeRecorder.h"
#include "support/OperatorServer.h"
#include "support/TestEnv.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"

// Serves a 3 GiB file from a local server, downloads it through the queue and checks the notices
// the window collected. The job is added before the queue starts, and the queue is stopped before
// the notices are examined. The percents must never fall and must end at 100, and the byte counts
// of the single notices must add up to the file's size.
TEST(BigFileTransfer, ThreeGiBFileArrivesWithCorrectTotals)
{
    // 3221225472 bytes, above the 2147483647 a signed 32-bit number can hold; the LL keeps the
    // shift itself in 64 bits.
    constexpr std::int64_t size = 3LL << 30;
    IsolatedEnv env;
    QFile sparse(env.Path(QStringLiteral("srv/big.bin")));
    ASSERT_TRUE(QDir().mkpath(env.Path(QStringLiteral("srv"))));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // Sets the length without writing any data.
    ASSERT_TRUE(sparse.resize(size));
    sparse.close();

    OperatorServer server(env.Path(QStringLiteral("srv")));
    ASSERT_NE(server.Port(), 0);
    NoticeRecorder window;
    DownloadManager queue(&window);
    const QString dest = env.Path(QStringLiteral("dest/big.bin"));
    queue.AddJob(DownloadTask{server.Url(QStringLiteral("/big.bin")), dest, size, JOB_CLIENT});
    queue.Start();
    ASSERT_TRUE(window.WaitUntil([&] { return window.CountOf(WM_DOWNLOAD_ALLDONE) > 0; }, 110000));
    queue.StopAndWait();

    EXPECT_EQ(window.Of(WM_DOWNLOAD_ALLDONE).back().lParam, 1);
    EXPECT_EQ(QFileInfo(dest).size(), size);
    int lastPercent = 0;
    std::int64_t taken = 0;
    for (const Notice& n : window.Of(WM_DOWNLOAD_PROGRESS)) {
        ASSERT_GE(static_cast<int>(n.wParam), lastPercent);
        ASSERT_LE(n.wParam, 100u);
        lastPercent = static_cast<int>(n.wParam);
        taken += n.bytes;
    }
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(taken, size);
    const Notice last = window.Of(WM_DOWNLOAD_PROGRESS).back();
    EXPECT_EQ(last.received, size);
    EXPECT_EQ(last.total, size);
    QFile::remove(dest);
}
