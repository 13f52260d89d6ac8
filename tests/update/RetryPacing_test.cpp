// The pauses between download attempts.
#include <gtest/gtest.h>

#include "update/RetryPacing.h"

namespace {

struct Failure {
    int status;
    bool transport;
    std::optional<std::int64_t> retryAfter;
    long long pauseMs; // with the random spread at its middle
};

} // namespace

// One job's failures in order: passing ones double from 0.5 s up to 8 s, other 4xx keep
// 100 ms without counting, Retry-After is waited out up to 30 s.
TEST(RetryPacing, PassingFailuresBackOffOthersWaitBriefly)
{
    const Failure failures[] = {
        {0, true, std::nullopt, 500},     // no connection
        {404, false, std::nullopt, 100},  // refused: brief, and no doubling
        {503, false, std::nullopt, 1000}, // 5xx
        {200, true, std::nullopt, 2000},  // a body cut or gone idle
        {408, false, std::nullopt, 4000},
        {429, false, std::nullopt, 8000},
        {500, false, std::nullopt, 8000}, // at most 8 s
        {403, false, std::nullopt, 100},
        {206, false, std::nullopt, 100},  // a doubtful range answer
        {429, false, 20, 20000},          // Retry-After longer than the pause
        {503, false, 1, 8000},            // shorter: the pause stays
        {503, false, 3600, 30000},        // at most 30 s
        {404, false, 20, 100},            // only for a failure that may pass
    };
    RetryPacing pacing([] { return 0.5; });
    int i = 0;
    for (const Failure& f : failures)
        EXPECT_EQ(pacing.Next(f.status, f.transport, f.retryAfter).count(), f.pauseMs) << "failure " << i++;
}

// A cut after the file moved on is continued within 100 ms, spread at random, and the
// passing failures that follow double from 0.5 s again.
TEST(RetryPacing, AfterProgressComesBackAtOnceAndStartsTheDoublingOver)
{
    double random = 0.5;
    RetryPacing pacing([&random] { return random; });
    EXPECT_EQ(pacing.Next(0, true).count(), 500);
    EXPECT_EQ(pacing.Next(0, true).count(), 1000);
    EXPECT_EQ(pacing.AfterProgress().count(), 50);
    random = 0.0;
    EXPECT_EQ(pacing.AfterProgress().count(), 0);
    random = 0.5;
    EXPECT_EQ(pacing.Next(0, true).count(), 500) << "the doubling starts over";
}

TEST(RetryPacing, RandomSpreadIsTwentyPercentEitherWay)
{
    for (const auto& [random, pauseMs] : {std::pair{0.0, 400LL}, std::pair{0.999999, 599LL}}) {
        RetryPacing pacing([r = random] { return r; });
        EXPECT_EQ(pacing.Next(0, true).count(), pauseMs) << random;
    }
    RetryPacing real;
    for (int i = 0; i < 20; ++i) {
        const auto pause = real.Next(502, false).count();
        const long long base = std::min(500LL << std::min(i, 4), 8000LL);
        EXPECT_GE(pause, base * 8 / 10) << i;
        EXPECT_LE(pause, base * 12 / 10) << i;
    }
}

TEST(RetryPacing, RetryAfterIsSecondsOrAnHttpDate)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-01-05T10:00:00Z"), Qt::ISODate);
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"120", 120},
        {" 7 ", 7},
        {"Mon, 05 Jan 2026 10:00:30 GMT", 30},
        {"Mon, 05 Jan 2026 09:00:00 GMT", 0}, // past
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"99999999999999999999999", 999999999999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRetryAfter(QString::fromLatin1(c.text), now), c.seconds) << c.text;
}
