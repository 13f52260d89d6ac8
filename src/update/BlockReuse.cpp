#include "update/BlockReuse.h"

#include <QFile>
#include <QIODevice>

#include "update/FileChunks.h"

namespace {

// A request costs a round trip and its headers: a copied run shorter than this between two
// fetched ones is fetched with them.
constexpr std::int64_t kMinCopied = 16 * 1024;

// Where the old copy may hold the run's blocks, and whose bytes are read to find out.
struct OldGap {
    bool hasLeft = false;  // a start to count from
    bool hasRight = false; // an end to count back from
    std::int64_t left = 0, right = 0;
    std::int64_t leftLimit = 0;  // left-aligned blocks lie within [left, leftLimit)
    std::int64_t rightLimit = 0; // right-aligned ones within [rightLimit, right)
};

OldGap GapOf(const std::vector<ReuseRange>& ranges, std::size_t i, std::int64_t oldSize)
{
    OldGap gap;
    if (i == 0 || ranges[i - 1].fromOld) {
        gap.hasLeft = true;
        gap.left = i == 0 ? 0 : ranges[i - 1].oldOffset + ranges[i - 1].length;
    }
    if (i + 1 == ranges.size() || ranges[i + 1].fromOld) {
        gap.hasRight = true;
        gap.right = i + 1 == ranges.size() ? oldSize : ranges[i + 1].oldOffset;
    }
    // When the chunks around the run come in the old copy in the other order there is no
    // gap between them: each side then looks on towards its end of the old copy.
    const bool between = gap.hasLeft && gap.hasRight && gap.left <= gap.right;
    gap.leftLimit = between ? gap.right : oldSize;
    gap.rightLimit = between ? gap.left : 0;
    return gap;
}

class BlockMatcher {
public:
    BlockMatcher(QIODevice& old, const std::atomic<bool>* stop) : m_old(old), m_oldSize(old.size()), m_stop(stop) {}

    // The old copy's bytes at pos have the digest.
    bool Matches(std::int64_t pos, std::uint32_t length, std::uint64_t digest)
    {
        if (m_buffer.size() < length)
            m_buffer.resize(length);
        return m_old.seek(pos) && m_old.read(m_buffer.data(), length) == length &&
               BlockDigest(m_buffer.data(), length) == digest;
    }

    // The ranges for one run of new chunks, the plan's range `i`; false when stopped.
    bool Refine(const std::vector<ReuseRange>& ranges, std::size_t i, const std::vector<ChunkEntry>& chunks,
                std::size_t first, std::int64_t chunkAt, ReusePlan& out)
    {
        const ReuseRange& run = ranges[i];
        const OldGap gap = GapOf(ranges, i, m_oldSize);
        ReusePlan pieces;
        for (std::size_t c = first; chunkAt < run.offset + run.length; chunkAt += chunks[c++].length) {
            if (m_stop && m_stop->load())
                return false;
            const ChunkEntry& chunk = chunks[c];
            for (std::uint32_t b = 0; b < chunk.blocks.size(); ++b) {
                const std::int64_t at = chunkAt + std::int64_t(b) * chunk.blockLength;
                const std::uint32_t length = std::min(chunk.blockLength, chunk.length - b * chunk.blockLength);
                const std::int64_t distance = at - run.offset;
                const std::int64_t fromLeft = gap.left + distance;
                const std::int64_t fromRight = gap.right - run.length + distance;
                const bool left = gap.hasLeft && fromLeft + length <= gap.leftLimit;
                const bool right = gap.hasRight && fromRight >= gap.rightLimit && !(left && fromRight == fromLeft);
                std::int64_t found = -1;
                if (left && Matches(fromLeft, length, chunk.blocks[b]))
                    found = fromLeft;
                else if (right && Matches(fromRight, length, chunk.blocks[b]))
                    found = fromRight;
                pieces.Add({found >= 0, at, length, found >= 0 ? found : 0});
            }
        }
        for (std::size_t p = 0; p < pieces.ranges.size(); ++p) {
            ReuseRange piece = pieces.ranges[p];
            if (piece.fromOld && piece.length < kMinCopied && p > 0 && p + 1 < pieces.ranges.size())
                piece = {false, piece.offset, piece.length, 0};
            out.Add(piece);
        }
        return true;
    }

private:
    QIODevice& m_old;
    const std::int64_t m_oldSize;
    const std::atomic<bool>* m_stop;
    std::vector<char> m_buffer;
};

} // namespace

void RefineByBlocks(ReusePlan& plan, const std::vector<ChunkEntry>& newChunks, QIODevice& old,
                    const std::atomic<bool>* stop)
{
    BlockMatcher matcher(old, stop);
    ReusePlan out;
    std::size_t chunk = 0; // the first chunk of the current range
    std::int64_t chunkAt = 0;
    for (std::size_t i = 0; i < plan.ranges.size(); ++i) {
        const ReuseRange& range = plan.ranges[i];
        while (chunk < newChunks.size() && chunkAt < range.offset)
            chunkAt += newChunks[chunk++].length;
        bool withBlocks = !range.fromOld && chunkAt == range.offset;
        std::int64_t end = chunkAt;
        for (std::size_t c = chunk; withBlocks && end < range.offset + range.length; ++c) {
            withBlocks = c < newChunks.size() && newChunks[c].blockLength != 0 &&
                         newChunks[c].blocks.size() == BlockCount(newChunks[c].length, newChunks[c].blockLength);
            end += withBlocks ? newChunks[c].length : 0;
        }
        withBlocks = withBlocks && end == range.offset + range.length;
        if (!withBlocks) {
            out.Add(range);
            continue;
        }
        if (!matcher.Refine(plan.ranges, i, newChunks, chunk, chunkAt, out))
            return;
    }
    plan = std::move(out);
}

void RefineByBlocks(ReusePlan& plan, const std::vector<ChunkEntry>& newChunks, const QString& oldPath,
                    const std::atomic<bool>* stop)
{
    QFile old(oldPath);
    if (old.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        RefineByBlocks(plan, newChunks, old, stop);
}
