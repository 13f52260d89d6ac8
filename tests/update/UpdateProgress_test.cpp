// The numbers and texts of a running download phase, without a window.
#include <gtest/gtest.h>

#include "update/DownloadTask.h"
#include "update/UpdateProgress.h"

namespace {
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * 1024;
} // namespace

TEST(UpdateProgress, RemainingTimeText)
{
    struct Case {
        std::int64_t leftBytes;
        std::int64_t speedKb;
        const char* text;
    } cases[] = {
        {10 * MiB, 512, "0分20秒"},
        {10 * MiB - 1, 512, "0分19秒"}, // 10239 KiB left: cut toward zero
        {10 * MiB, 0, "0分0秒"},        // no bytes in the last second
        {0, 0, "0分0秒"},
        {-3 * MiB, 512, "0分0秒"}, // more delivered than listed
        {3 * MiB, -100, "0分0秒"}, // a repeated attempt took bytes back
        {3600 * 100 * KiB + 61 * 100 * KiB, 100, "61分1秒"},
        {1023, 1, "0分0秒"}, // less than a kilobyte left
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemainingTimeText(c.leftBytes, c.speedKb), QString::fromUtf8(c.text))
            << c.leftBytes << " at " << c.speedKb;
}

TEST(UpdateProgress, StatusLineOfEachPhase)
{
    EXPECT_EQ(SpeedStatusText(JOB_CLIENT, 512, QStringLiteral("0分19秒")),
              QStringLiteral("正在下载微端, 请稍后!    当前下载速度: 512kb/s,     剩余下载时间: 0分19秒"));
    EXPECT_EQ(SpeedStatusText(JOB_RESOURCE, -3, QStringLiteral("0分0秒")),
              QStringLiteral("正在更新资源, 请稍后!    当前下载速度: -3kb/s,     剩余下载时间: 0分0秒"));
}

TEST(UpdateProgress, ClientPhaseFollowsThePackagesOwnPercentAndTicksGiveTheSpeed)
{
    UpdateProgress p;
    p.BeginPhase(JOB_CLIENT, 10 * MiB + 512 * KiB);
    EXPECT_EQ(p.OnProgress(JOB_CLIENT, 3, 256 * KiB), 3);
    EXPECT_EQ(p.OnProgress(JOB_CLIENT, 4, 256 * KiB), 4);
    EXPECT_EQ(p.OnProgress(JOB_UPDATE_LIST, 90, 999), std::nullopt) << "the list moves no bar";
    EXPECT_EQ(p.Progress(), 4);
    EXPECT_EQ(p.SpeedTick(),
              QStringLiteral("正在下载微端, 请稍后!    当前下载速度: 512kb/s,     剩余下载时间: 0分20秒"));
    EXPECT_EQ(p.SpeedTick(),
              QStringLiteral("正在下载微端, 请稍后!    当前下载速度: 0kb/s,     剩余下载时间: 0分0秒"))
        << "a second without bytes";
    p.OnProgress(JOB_CLIENT, 2, -256 * KiB); // a repeated attempt takes back the failed one's bytes
    EXPECT_EQ(p.Received(), 256 * KiB);
    EXPECT_EQ(p.SpeedTick(),
              QStringLiteral("正在下载微端, 请稍后!    当前下载速度: -256kb/s,     剩余下载时间: 0分0秒"));
}

TEST(UpdateProgress, ResourcePhaseShowsItsShareOfTheListedSizes)
{
    UpdateProgress p;
    p.BeginPhase(JOB_RESOURCE, 300);
    EXPECT_EQ(p.OnProgress(JOB_RESOURCE, 100, 100), 33);
    EXPECT_EQ(p.OnProgress(JOB_RESOURCE, 100, 199), 99);
    EXPECT_EQ(p.OnProgress(JOB_RESOURCE, 100, 151), 150) << "the server delivered more than listed";

    // Counters are 64-bit: phases over 2 GiB.
    p.BeginPhase(JOB_RESOURCE, 6 * 1024 * MiB);
    EXPECT_EQ(p.OnProgress(JOB_RESOURCE, 0, 3 * 1024 * MiB), 50);

    // Listed sizes that add up to nothing: the bar stays at 0 until all-done fills it.
    p.BeginPhase(JOB_RESOURCE, 0);
    EXPECT_EQ(p.OnProgress(JOB_RESOURCE, 100, 5000), 0);
    EXPECT_EQ(ResourcePercent(5, 0), 0);
    EXPECT_EQ(ResourcePercent(std::int64_t(1) << 62, 1), std::numeric_limits<int>::max());
}
