/*
 * Builds the copy-or-fetch plan for a new file from two chunk indexes. PlanReuse maps each old
 * digest to its place, then walks the new chunks in order and hands each to Add, which merges
 * neighbours. Both walks derive offsets by adding up lengths, so each index must list its chunks
 * in file order without gaps.
 */
#include "update/ReusePlan.h"

#include <cstring>
#include <unordered_map>

namespace {

struct DigestHash {
    std::size_t operator()(const std::array<unsigned char, 32>& d) const
    {
        std::size_t h;
        std::memcpy(&h, d.data(), sizeof h); // a SHA-256 is evenly spread already
        return h;
    }
};

} // namespace

void ReusePlan::Add(const ReuseRange& next)
{
    if (!ranges.empty()) {
        ReuseRange& last = ranges.back();
        // Fetched ranges join when they touch in the new file; copied ones must also touch in the
        // old copy. Chunks of 100 and 50 bytes copied from old offsets 500 and 600 become one
        // range of 150; from 500 and 700 they stay two.
        const bool continues = last.fromOld == next.fromOld && last.offset + last.length == next.offset &&
                               (!next.fromOld || last.oldOffset + last.length == next.oldOffset);
        if (continues) {
            last.length += next.length;
            return;
        }
    }
    ranges.push_back(next);
}

std::int64_t ReusePlan::FetchBytes() const
{
    std::int64_t n = 0;
    for (const ReuseRange& r : ranges)
        n += r.fromOld ? 0 : r.length;
    return n;
}

std::int64_t ReusePlan::ReusedBytes() const
{
    std::int64_t n = 0;
    for (const ReuseRange& r : ranges)
        n += r.fromOld ? r.length : 0;
    return n;
}

int ReusePlan::FetchRequests() const
{
    int n = 0;
    for (const ReuseRange& r : ranges)
        n += r.fromOld ? 0 : 1;
    return n;
}

ReusePlan PlanReuse(const std::vector<ChunkEntry>& newChunks, const std::vector<ChunkEntry>& oldChunks)
{
    // The first place of each old chunk, by digest.
    std::unordered_map<std::array<unsigned char, 32>, std::pair<std::int64_t, std::uint32_t>, DigestHash> old;
    old.reserve(oldChunks.size());
    std::int64_t at = 0;
    for (const ChunkEntry& c : oldChunks) {
        // try_emplace leaves an existing entry alone, so a digest repeated in the old copy keeps
        // its first offset.
        old.try_emplace(c.sha256, at, c.length);
        at += c.length;
    }
    ReusePlan plan;
    at = 0;
    for (const ChunkEntry& c : newChunks) {
        const auto found = old.find(c.sha256);
        if (found != old.end() && found->second.second == c.length)
            plan.Add({true, at, c.length, found->second.first});
        else
            plan.Add({false, at, c.length, 0});
        at += c.length;
    }
    return plan;
}
