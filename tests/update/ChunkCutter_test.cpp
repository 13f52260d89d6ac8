/*
 * Checks where files are cut into chunks and which digests the chunks and their blocks carry.
 * Pseudo-random bytes with fixed seeds go through the cutter in pieces of several sizes, and the
 * boundaries must be the same each time. The edit test compares boundaries before and after a
 * change in the middle, which is what lets unchanged chunks be found again. The later tests take
 * the chunks from a file or from the hasher and recompute the digests from the same bytes.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "update/ChunkCutter.h"
#include "update/FileChunks.h"
#include "update/Sha256.h"

namespace {

// Fixed pseudo-random bytes (xorshift64*), the same on every machine.
QByteArray Noise(qsizetype size, std::uint64_t seed)
{
    // The seed must not be 0: the shifts and XORs would keep x at 0 and all bytes would be zero.
    QByteArray out(size, Qt::Uninitialized);
    std::uint64_t x = seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        out[i] = char((x * 0x2545F4914F6CDD1DULL) >> 56);
    }
    return out;
}

// Chunk lengths of the bytes fed in pieces of `piece` bytes.
std::vector<std::uint32_t> Lengths(const QByteArray& bytes, qsizetype piece)
{
    std::vector<std::uint32_t> lengths;
    ChunkCutter cutter;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
        std::size_t left = std::size_t(std::min(piece, bytes.size() - at));
        while (left > 0) {
            // Read before Next, because a cut closes the chunk and its length is what was pending
            // plus what was taken. With 65536-byte pieces the first noise chunk below has 25
            // pieces pending, 1638400 bytes, and takes 8256 more: 1646656.
            const std::uint32_t before = cutter.Pending();
            bool cut = false;
            // Next may stop at a boundary inside the piece, so the loop feeds it the rest until
            // nothing is left.
            const std::size_t taken = cutter.Next(data, left, cut);
            if (cut)
                lengths.push_back(before + std::uint32_t(taken));
            data += taken;
            left -= taken;
        }
    }
    // The end of the data closes the last chunk without a cut; empty input leaves nothing pending
    // and gives no chunk.
    if (cutter.Pending() > 0)
        lengths.push_back(cutter.Pending());
    return lengths;
}

// Turns lengths into running end offsets: 3, 5 becomes 3, 8. The last one is the size of the data.
std::vector<std::int64_t> Ends(const std::vector<std::uint32_t>& lengths)
{
    std::vector<std::int64_t> ends;
    std::int64_t at = 0;
    for (std::uint32_t l : lengths)
        ends.push_back(at += l);
    return ends;
}

} // namespace

TEST(ChunkCutter, KnownBoundariesWhateverThePieces)
{
    // The noise row pins exact boundaries, so a change to the cutting rule shows here. The zeros
    // row must add up to 10 MiB, which makes kChunkMax 4 MiB.
    const struct {
        const char* what;
        QByteArray bytes;
        std::vector<std::uint32_t> lengths;
    } cases[] = {
        {"noise",
         Noise(24 << 20, 0x1234567),
         {1646656, 1399044, 863240, 1524541, 1307212, 1541400, 1074727, 1098532, 834873, 945711, 1076737, 463876,
          275994, 889301, 812092, 1640762, 689946, 1830767, 911224, 1389493, 1376733, 1247418, 325545}},
        // No boundary in the content: cut at the maximum.
        {"zeros", QByteArray(10 << 20, '\0'), {kChunkMax, kChunkMax, 2 << 20}},
        {"shorter than the minimum", Noise(1000, 7), {1000}},
        {"empty", QByteArray(), {}},
    };
    for (const auto& c : cases) {
        const auto whole = Lengths(c.bytes, std::max<qsizetype>(c.bytes.size(), 1));
        EXPECT_EQ(whole, c.lengths) << c.what;
        for (qsizetype piece : {1 << 16, 4093, 1 << 20})
            EXPECT_EQ(Lengths(c.bytes, piece), whole) << c.what << " in pieces of " << piece;
    }
}

// An insertion or a deletion moves the boundaries near it and shifts the others by its
// length; the chunks before it stay as they were.
TEST(ChunkCutter, AnEditChangesOnlyTheBoundariesNearIt)
{
    const QByteArray base = Noise(32 << 20, 99);
    const qsizetype at = 9 << 20;
    const struct {
        const char* what;
        QByteArray edited;
        qsizetype shift;
    } cases[] = {
        {"5000 bytes inserted", base.left(at) + Noise(5000, 5) + base.mid(at), 5000},
        {"a byte inserted", base.left(at) + "x" + base.mid(at), 1},
        {"3 MiB deleted", base.left(at) + base.mid(at + (3 << 20)), -(3 << 20)},
        {"a byte overwritten", base.left(at) + char(~base[at]) + base.mid(at + 1), 0},
    };
    const auto before = Ends(Lengths(base, 1 << 20));
    for (const auto& c : cases) {
        const auto after = Ends(Lengths(c.edited, 1 << 20));
        std::vector<std::int64_t> expected; // the old boundaries moved by the edit
        // Boundaries up to the edit stay, later ones move by the shift. With 3 MiB deleted at 9
        // MiB, an old end at 13 MiB is expected at 10 MiB, while one at 10 MiB would land at 7
        // MiB, before the edit: it was inside the deleted bytes and is dropped.
        for (std::int64_t end : before) {
            if (end <= at)
                expected.push_back(end);
            else if (end + c.shift > at)
                expected.push_back(end + c.shift);
        }
        int changed = 0;
        for (std::int64_t end : after)
            changed += std::find(expected.begin(), expected.end(), end) == expected.end();
        EXPECT_LE(changed, 2) << c.what;
        // Added on the left because the sizes are unsigned and a subtraction could wrap around.
        EXPECT_GE(after.size() + 2, expected.size()) << c.what;
        for (std::int64_t end : expected) {
            // Near the edit boundaries may differ; outside this window each expected one must be
            // found exactly. For 5000 inserted bytes the window runs from 5 MiB to 17 MiB + 5000.
            // A deletion has a negative shift, which the max keeps from narrowing it.
            if (end <= at - kChunkMax || end > at + std::max<qsizetype>(c.shift, 0) + 2 * kChunkMax) {
                EXPECT_NE(std::find(after.begin(), after.end(), end), after.end()) << c.what << " at " << end;
            }
        }
    }
}

TEST(ChunkCutter, FileChunksCarryTheirDigests)
{
    IsolatedEnv env;
    // Long enough for the file's reading to go round its buffers more than once, and not
    // a whole number of them.
    const QByteArray bytes = Noise((9 << 20) + 12345, 42);
    const QString path = env.WriteFile("f.bin", bytes);
    const auto chunks = CutFileChunks(path);
    ASSERT_TRUE(chunks);
    // The count is checked first, against the cutter fed the same bytes in one piece.
    ASSERT_EQ(chunks->size(), Lengths(bytes, bytes.size()).size());
    ChunkHasher fedInPieces; // as make cuts the file it indexes
    for (qsizetype at = 0; at < bytes.size(); at += 100000)
        fedInPieces.Update(reinterpret_cast<const unsigned char*>(bytes.constData()) + at,
                           std::size_t(std::min<qsizetype>(100000, bytes.size() - at)));
    EXPECT_EQ(fedInPieces.Finish(), *chunks);
    qsizetype at = 0;
    for (const ChunkEntry& c : *chunks) {
        Sha256 sha;
        sha.Update(bytes.constData() + at, c.length);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.sha256.data()), 32).toHex(), sha.HexDigest());
        at += c.length;
    }
    // The lengths must cover the file to its last byte, with no gap or overlap.
    EXPECT_EQ(at, bytes.size());
    // An empty file gives a list without chunks, while a missing one gives no list at all.
    EXPECT_TRUE(CutFileChunks(env.WriteFile("empty", ""))->empty());
    EXPECT_FALSE(CutFileChunks(env.Path("missing")));
    const std::atomic<bool> stop{true};
    // A stop that is already set gives no list, not a partial one.
    EXPECT_FALSE(CutFileChunks(path, &stop));
}

TEST(ChunkCutter, BlockDigestsAreShortSha256OfEachChunksBlocks)
{
    EXPECT_EQ(BlockDigest("", 0), 0xe3b0c44298fc1c14ULL);
    // The digest is the first 8 bytes of the SHA-256, read with the highest byte first.
    EXPECT_EQ(BlockDigest("abc", 3), 0xba7816bf8f01cfeaULL);

    const QByteArray bytes = Noise(3 << 20, 42);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto cut = [&](std::size_t piece) {
        ChunkHasher hasher(32768);
        for (std::size_t at = 0; at < std::size_t(bytes.size()); at += piece)
            hasher.Update(data + at, std::min(piece, std::size_t(bytes.size()) - at));
        return hasher.Finish();
    };
    const std::vector<ChunkEntry> chunks = cut(bytes.size());
    ASSERT_EQ(chunks.size(), Lengths(bytes, bytes.size()).size());
    std::size_t at = 0;
    for (const ChunkEntry& c : chunks) {
        EXPECT_EQ(c.blockLength, 32768u);
        ASSERT_EQ(c.blocks.size(), BlockCount(c.length, 32768));
        // Without a short last block in each chunk the length computed below would not be tested.
        EXPECT_NE(c.length % 32768, 0u) << "the fixture's chunks end in a short block";
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            // Blocks are counted from the start of their own chunk, not of the file. A chunk of
            // 100000 bytes has three full blocks, 98304 bytes, and a last one of 1696.
            const std::size_t length = std::min<std::size_t>(32768, c.length - b * 32768);
            EXPECT_EQ(c.blocks[b], BlockDigest(data + at + b * 32768, length)) << "block " << b;
        }
        at += c.length;
    }
    for (std::size_t piece : {4093, 32768, 1 << 20})
        EXPECT_EQ(cut(piece), chunks) << "in pieces of " << piece;
    IsolatedEnv env;
    const std::vector<ChunkEntry> plain = *CutFileChunks(env.WriteFile("f.bin", bytes));
    ASSERT_EQ(plain.size(), chunks.size());
    // Just the SHA-256 is compared: cutting into blocks must change neither the chunks nor their
    // digests.
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(plain[i].sha256, chunks[i].sha256);
}

TEST(ChunkCutter, BlockLengthGrowsOnlyForHugeFiles)
{
    // The length doubles when a file would need more than 2097152 blocks: 128 GiB / 65536 is
    // exactly that many, and 65536 bytes more lead to 131072. 1 TiB / 524288 gives the same count.
    // The last row would need far longer blocks and stops at the largest chunk.
    const struct {
        std::int64_t size;
        std::uint32_t blockLength;
    } cases[] = {
        {0, 65536},
        {8 << 20, 65536},
        {std::int64_t(128) << 30, 65536},
        {(std::int64_t(128) << 30) + 65536, 131072},
        {std::int64_t(1) << 40, 524288},
        {std::int64_t(1) << 62, kChunkMax},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlockLengthFor(c.size), c.blockLength) << c.size;
}
