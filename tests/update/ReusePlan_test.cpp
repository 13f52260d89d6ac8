/*
 * Checks how a new file is put together from chunks of an old copy and ranges to be fetched.
 * Letters stand for chunks, so that each case can be read as two short strings and the ranges
 * expected from them. The ranges follow the new file from its start without gaps, and neighbours
 * of the same kind are joined where their offsets continue.
 */
#include <gtest/gtest.h>

#include "update/ReusePlan.h"

namespace {

// Chunks named by one letter each: the same letter, the same content.
std::vector<ChunkEntry> Chunks(const char* names, std::uint32_t length = 100)
{
    std::vector<ChunkEntry> out;
    for (const char* n = names; *n; ++n) {
        ChunkEntry e;
        // So "abcz" is 330 bytes long, and its last range is 30 bytes at offset 300.
        e.length = *n == 'z' ? 30 : length; // z: a short last chunk
        // The digest depends on the letter alone and not on the length, which the last test uses
        // to get equal digests with different lengths.
        e.sha256.fill(static_cast<unsigned char>(*n));
        out.push_back(e);
    }
    return out;
}

// Here offset is the place in the new file and from the place in the old one: Old(200, 100, 300)
// puts old bytes 300 to 399 at 200.
ReuseRange Old(std::int64_t offset, std::int64_t length, std::int64_t from) { return {true, offset, length, from}; }
ReuseRange Fetch(std::int64_t offset, std::int64_t length) { return {false, offset, length, 0}; }

} // namespace

TEST(ReusePlan, CopiesWhatTheOldCopyHasAndJoinsWhatItLacks)
{
    const struct {
        const char* what;
        const char* newChunks;
        const char* oldChunks;
        std::vector<ReuseRange> ranges;
    } cases[] = {
        {"identical", "abcd", "abcd", {Old(0, 400, 0)}},
        {"all new", "abcd", "wxy", {Fetch(0, 400)}},
        {"no old copy", "abcd", "", {Fetch(0, 400)}},
        {"two new chunks in the middle: one range", "abXYe", "abcde", {Old(0, 200, 0), Fetch(200, 200), Old(400, 100, 400)}},
        {"inserted at the start", "XYabcd", "abcd", {Fetch(0, 200), Old(200, 400, 0)}},
        {"deleted in the middle", "abd", "abcd", {Old(0, 200, 0), Old(200, 100, 300)}},
        {"reordered", "cdab", "abcd", {Old(0, 200, 200), Old(200, 200, 0)}},
        {"a chunk twice", "aab", "ab", {Old(0, 100, 0), Old(100, 200, 0)}},
        {"old copy shorter", "abcdz", "ab", {Old(0, 200, 0), Fetch(200, 230)}},
        {"old copy longer", "ab", "abcd", {Old(0, 200, 0)}},
        {"new last chunk", "abcz", "abcd", {Old(0, 300, 0), Fetch(300, 30)}},
        {"empty new file", "", "abc", {}},
    };
    for (const auto& c : cases) {
        const ReusePlan plan = PlanReuse(Chunks(c.newChunks), Chunks(c.oldChunks));
        EXPECT_EQ(plan.ranges, c.ranges) << c.what;
        // The totals are worked out from the expected ranges. For "abXYe" that is 500 bytes
        // covered, 200 fetched in one request and 300 reused.
        std::int64_t fetched = 0, requests = 0, covered = 0;
        for (const ReuseRange& r : c.ranges) {
            fetched += r.fromOld ? 0 : r.length;
            requests += !r.fromOld;
            covered += r.length;
        }
        EXPECT_EQ(plan.FetchBytes(), fetched) << c.what;
        EXPECT_EQ(plan.ReusedBytes(), covered - fetched) << c.what;
        EXPECT_EQ(plan.FetchRequests(), requests) << c.what;
    }
}

TEST(ReusePlan, SameDigestOtherLengthIsNotReused)
{
    const ReusePlan plan = PlanReuse(Chunks("ab", 100), Chunks("ab", 99));
    EXPECT_EQ(plan.ranges, std::vector<ReuseRange>{Fetch(0, 200)});
}
