#pragma once
// Which bytes of a new file are copied from an old copy and which are fetched: every chunk
// of the new file's index whose SHA-256 (and length) one of the old copy's chunks has is
// copied from there; the rest is fetched by range, neighbouring missing chunks joined into
// one range. The ranges cover the new file once, in order.

#include <cstdint>
#include <vector>

#include "update/ChunkIndex.h"

struct ReuseRange {
    bool fromOld = false;       // copied from the old copy, else fetched from the server
    std::int64_t offset = 0;    // where it lies in the new file
    std::int64_t length = 0;
    std::int64_t oldOffset = 0; // where it lies in the old copy (fromOld only)
    bool operator==(const ReuseRange&) const = default;
};

struct ReusePlan {
    std::vector<ReuseRange> ranges;

    // Adds the range that follows the last one, joined to it when it continues it.
    void Add(const ReuseRange& next);

    std::int64_t FetchBytes() const;  // bytes asked of the server
    std::int64_t ReusedBytes() const; // bytes copied from the old copy
    int FetchRequests() const;        // ranges asked of the server
};

// newChunks: the new file's index; oldChunks: the old copy cut by the same rule.
ReusePlan PlanReuse(const std::vector<ChunkEntry>& newChunks, const std::vector<ChunkEntry>& oldChunks);
