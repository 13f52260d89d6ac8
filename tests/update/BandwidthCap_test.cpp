#include "update/BandwidthCap.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Clock = BandwidthCap::Clock;

namespace {

// Feeds the cap as a transfer would: pieces of `piece` bytes, each as soon as the cap's
// last wait is over; gives the bytes taken by `until`.
std::int64_t BytesTakenBy(BandwidthCap& cap, std::int64_t piece, Clock::duration until)
{
    const Clock::time_point start{};
    Clock::time_point now = start;
    std::int64_t taken = 0;
    while (now - start < until) {
        taken += piece;
        now += cap.Take(piece, now);
    }
    return taken;
}

} // namespace

TEST(BandwidthCap, HoldsTheRateOverTimeForAnyPieceSize)
{
    const struct {
        std::int64_t rate;
        std::int64_t piece;
    } cases[] = {
        {20'000'000, 256 * 1024}, {20'000'000, 1500}, {800 * 1024, 256 * 1024}, {1000, 64 * 1024}, {5 << 20, 16384},
    };
    for (const auto& c : cases) {
        BandwidthCap cap;
        cap.SetRate(c.rate);
        const double seconds = 10;
        const double taken = static_cast<double>(BytesTakenBy(cap, c.piece, 10s));
        // Only the last piece, taken before its wait, comes on top of the rate.
        const double most = c.rate * seconds + c.piece;
        EXPECT_LE(taken, most) << c.rate << " / " << c.piece;
        EXPECT_GE(taken, c.rate * seconds * 0.99) << c.rate << " / " << c.piece;
    }
}

TEST(BandwidthCap, NoCapNeverWaitsAndAPauseIsNotMadeUpForBeyondTheBucket)
{
    BandwidthCap cap;
    EXPECT_EQ(cap.Take(1 << 30, Clock::time_point{}), Clock::duration::zero());
    cap.SetRate(1'000'000);
    const Clock::time_point start{};
    // Empty at first: the first bytes already wait for the rate.
    EXPECT_NEAR(std::chrono::duration<double>(cap.Take(100'000, start)).count(), 0.1, 0.001);
    EXPECT_EQ(cap.Take(50'000, start + std::chrono::milliseconds(150)), Clock::duration::zero());
    // A minute idle refills only the bucket.
    const Clock::time_point later = start + 60s;
    EXPECT_EQ(cap.Take(100'000, later), Clock::duration::zero());
    const auto wait = cap.Take(500'000, later);
    EXPECT_NEAR(std::chrono::duration<double>(wait).count(), 0.5, 0.001);
    cap.SetRate(0);
    EXPECT_EQ(cap.Take(1 << 30, later), Clock::duration::zero());
}

// Two workers share one cap: together they get the rate, not twice it.
TEST(BandwidthCap, SharedByTwoThreadsOnTheRealClock)
{
    BandwidthCap cap;
    const std::int64_t rate = 4 << 20;
    cap.SetRate(rate);
    std::atomic<std::int64_t> taken{0};
    const auto start = Clock::now();
    const auto end = start + 1s;
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) {
        workers.emplace_back([&] {
            while (Clock::now() < end) {
                taken += 64 * 1024;
                std::this_thread::sleep_for(cap.Take(64 * 1024));
            }
        });
    }
    for (auto& w : workers)
        w.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(static_cast<double>(taken), rate * seconds * 1.1 + 0.1 * rate + 2 * 64 * 1024);
    EXPECT_GT(static_cast<double>(taken), rate * 0.9);
}
