// The busy bar's steps and wrap-around.
#include <gtest/gtest.h>

#include "update/BusyAnimation.h"

TEST(BusyAnimation, StepIsTheClassicGeneratorsAndStaysWithinItsRange)
{
    // Seeded with 1 the classic C runtime generator starts 41, 18467, 6334:
    // 41 % 5 + (18467 % 80) * 6334 / 32767 = 1 + 67 * 6334 / 32767 = 13.
    EXPECT_EQ(BusyStep(1), 13);
    int lowest = 100, highest = -1;
    for (std::uint32_t seconds = 1700000000; seconds < 1700020000; ++seconds) {
        const int step = BusyStep(seconds);
        lowest = std::min(lowest, step);
        highest = std::max(highest, step);
        ASSERT_EQ(step, BusyStep(seconds)) << "one step per second";
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_GE(highest, 70);
    EXPECT_LE(highest, 83);
}

TEST(BusyAnimation, PositionShowsAtMostTheEndThenStartsAgain)
{
    struct Case {
        int position, step, shown, after;
    } cases[] = {
        {0, 13, 13, 13},    {90, 10, 100, 100}, // exactly at the end: kept
        {100, 0, 100, 100}, {90, 11, 100, 0},   // past the end: shown full, then from 0
        {50, 83, 100, 0},
    };
    for (const Case& c : cases) {
        int position = c.position;
        EXPECT_EQ(AdvanceBusyPosition(position, c.step), c.shown) << c.position << "+" << c.step;
        EXPECT_EQ(position, c.after) << c.position << "+" << c.step;
    }
}
