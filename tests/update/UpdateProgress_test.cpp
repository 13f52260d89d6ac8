// The numbers and texts of a running download phase, without a window.
#include <vector>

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

namespace {

// A phase driven by a script of byte arrivals on a test clock, with a tick every second;
// gives the lines of the ticks from firstTick to lastTick (in seconds).
struct Arrival {
    std::int64_t at; // ms after the phase began
    std::int64_t bytes;
};

std::vector<Arrival> Steady(std::int64_t until, std::int64_t chunk, std::int64_t everyMs)
{
    std::vector<Arrival> arrivals;
    for (std::int64_t at = everyMs; at <= until; at += everyMs)
        arrivals.push_back({at, chunk});
    return arrivals;
}

struct Script {
    int kind;
    std::int64_t total;
    std::vector<Arrival> arrivals;
    int firstTick;
    int lastTick;
    int failAfterTick = 0; // the failure box comes up after this tick; 0: none
};

std::vector<QString> Play(const Script& script)
{
    std::int64_t now = 0;
    UpdateProgress p([&now] { return now; });
    p.BeginPhase(script.kind, script.total);
    std::vector<QString> lines;
    std::size_t next = 0;
    bool failed = false;
    for (int tick = 1; tick <= script.lastTick; ++tick) {
        for (; next < script.arrivals.size() && script.arrivals[next].at <= tick * 1000; ++next) {
            now = script.arrivals[next].at;
            p.OnProgress(script.kind, 0, script.arrivals[next].bytes);
        }
        now = tick * 1000;
        const QString line = p.SpeedTick(failed);
        if (tick >= script.firstTick)
            lines.push_back(line);
        if (tick == script.failAfterTick)
            failed = true;
    }
    return lines;
}

QString Line(int kind, const char* speedAndTime)
{
    return (kind == JOB_CLIENT ? QStringLiteral("正在下载微端, 请稍后!    当前下载速度: ")
                               : QStringLiteral("正在更新资源, 请稍后!    当前下载速度: ")) +
           QString::fromUtf8(speedAndTime);
}

} // namespace

TEST(UpdateProgress, SpeedIsAveragedOverTheLastSecondsAndTheTimeNeverClaimsDoneWhileNothingArrives)
{
    std::vector<Arrival> bursts; // 500 KiB every 5 s
    for (std::int64_t at = 4500; at <= 20000; at += 5000)
        bursts.push_back({at, 500 * KiB});
    std::vector<Arrival> takenBack = Steady(3000, 64 * KiB, 640);
    takenBack.insert(takenBack.begin() + 3, {2000, -128 * KiB}); // a repeated attempt takes back a failed one's bytes

    struct Case {
        const char* name;
        Script script;
        std::vector<const char*> expected;
    } cases[] = {
        {"steady 100 KiB/s in 64 KiB chunks: one figure, the time falling a second a tick",
         {JOB_CLIENT, 6400 * KiB, Steady(20000, 64 * KiB, 640), 1, 6},
         {"100kb/s,     剩余下载时间: 1分3秒", "100kb/s,     剩余下载时间: 1分2秒", "100kb/s,     剩余下载时间: 1分1秒",
          "100kb/s,     剩余下载时间: 1分0秒", "100kb/s,     剩余下载时间: 0分59秒",
          "100kb/s,     剩余下载时间: 0分58秒"}},
        {"500 KiB bursts every 5 s: no time before the first, then the average between them",
         {JOB_RESOURCE, 5000 * KiB, bursts, 4, 10},
         {"0kb/s,     剩余下载时间: ", "111kb/s,     剩余下载时间: 0分40秒", "111kb/s,     剩余下载时间: 0分40秒",
          "111kb/s,     剩余下载时间: 0分40秒", "111kb/s,     剩余下载时间: 0分40秒",
          "111kb/s,     剩余下载时间: 0分40秒", "100kb/s,     剩余下载时间: 0分40秒"}},
        {"a stall after 5 s: the speed falls to 0 within the window, the time grows, then is not shown",
         {JOB_CLIENT, 6400 * KiB, Steady(5000, 64 * KiB, 640), 5, 11},
         {"100kb/s,     剩余下载时间: 0分59秒", "81kb/s,     剩余下载时间: 1分13秒", "57kb/s,     剩余下载时间: 1分44秒",
          "40kb/s,     剩余下载时间: 2分28秒", "14kb/s,     剩余下载时间: 7分5秒", "0kb/s,     剩余下载时间: ",
          "0kb/s,     剩余下载时间: "}},
        {"a failure after 3 s: behind the box no remaining time, whatever still arrives",
         {JOB_CLIENT, 6400 * KiB, Steady(5000, 64 * KiB, 640), 3, 5, 3},
         {"100kb/s,     剩余下载时间: 1分1秒", "100kb/s,     剩余下载时间: ", "100kb/s,     剩余下载时间: "}},
        {"bytes taken back by a repeated attempt slow nothing down; the time grows by them",
         {JOB_CLIENT, 6400 * KiB, takenBack, 2, 3},
         {"100kb/s,     剩余下载时间: 1分3秒", "100kb/s,     剩余下载时间: 1分2秒"}},
    };
    for (const Case& c : cases) {
        std::vector<QString> expected;
        for (const char* text : c.expected)
            expected.push_back(Line(c.script.kind, text));
        EXPECT_EQ(Play(c.script), expected) << c.name;
    }
}

TEST(UpdateProgress, ClientPhaseFollowsThePackagesOwnPercent)
{
    UpdateProgress p;
    p.BeginPhase(JOB_CLIENT, 10 * MiB + 512 * KiB);
    EXPECT_EQ(p.OnProgress(JOB_CLIENT, 3, 256 * KiB), 3);
    EXPECT_EQ(p.OnProgress(JOB_CLIENT, 4, 256 * KiB), 4);
    EXPECT_EQ(p.OnProgress(JOB_UPDATE_LIST, 90, 999), std::nullopt) << "the list moves no bar";
    EXPECT_EQ(p.Progress(), 4);
    p.OnProgress(JOB_CLIENT, 2, -256 * KiB); // a repeated attempt takes back the failed one's bytes
    EXPECT_EQ(p.Received(), 256 * KiB);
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

// Bytes a continued file already held count as done at once but are no speed; a file that
// starts over keeps the count where it was, and what must come again is added to what is
// left, so the remaining time stays true.
TEST(UpdateProgress, ContinuedBytesCountAsDoneAndBytesToComeAgainAsLeft)
{
    std::int64_t now = 0;
    UpdateProgress p([&] { return now; });
    p.BeginPhase(JOB_CLIENT, 100 * MiB);
    EXPECT_EQ(p.OnProgress(JOB_CLIENT, 40, 40 * MiB, 0, 0), 40);
    for (now = 125; now <= 5000; now += 125)
        p.OnProgress(JOB_CLIENT, 40, 128 * KiB, 128 * KiB, 0);
    now = 5000;
    EXPECT_EQ(p.Received(), 45 * MiB);
    EXPECT_TRUE(p.SpeedTick(false).endsWith(QStringLiteral("1024kb/s,     剩余下载时间: 0分55秒"))) << p.SpeedTick(false).toStdString();

    // The file starts over: 45 MiB must come again before the count rises.
    p.OnProgress(JOB_CLIENT, 45, 0, 0, 45 * MiB);
    for (now = 5125; now <= 10000; now += 125)
        p.OnProgress(JOB_CLIENT, 45, 0, 128 * KiB, -128 * KiB);
    EXPECT_EQ(p.Received(), 45 * MiB);
    EXPECT_TRUE(p.SpeedTick(false).endsWith(QStringLiteral("1024kb/s,     剩余下载时间: 1分35秒"))) << p.SpeedTick(false).toStdString();
}
