// Reuse inside the chunks an old copy lacks: blocks compared at the same distance from the
// old gap's start and end, over real cuts of edited bytes held in memory.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QRandomGenerator>

#include "update/BlockReuse.h"
#include "update/FileChunks.h"

namespace {

constexpr std::uint32_t kBlock = 32768;

QByteArray Noise(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(out.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        out[i] = char(gen.generate());
    return out;
}

std::vector<ChunkEntry> Cut(const QByteArray& bytes, std::uint32_t blockLength)
{
    ChunkHasher hasher(blockLength);
    hasher.Update(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
    return hasher.Finish();
}

// The plan for the new file's chunks over oldBytes, refined.
ReusePlan Refined(QByteArray oldBytes, const std::vector<ChunkEntry>& newChunks,
                  const std::atomic<bool>* stop = nullptr)
{
    ReusePlan plan = PlanReuse(newChunks, Cut(oldBytes, 0));
    QBuffer old(&oldBytes);
    EXPECT_TRUE(old.open(QIODevice::ReadOnly));
    RefineByBlocks(plan, newChunks, old, stop);
    return plan;
}

// The new file as the plan puts it together, or a note of where the ranges go wrong.
QByteArray Apply(const ReusePlan& plan, const QByteArray& newBytes, const QByteArray& oldBytes)
{
    QByteArray out;
    for (const ReuseRange& r : plan.ranges) {
        if (r.offset != out.size() || r.length <= 0)
            return "ranges not in order";
        if (r.fromOld && (r.oldOffset < 0 || r.oldOffset + r.length > oldBytes.size()))
            return "outside the old copy";
        out += r.fromOld ? oldBytes.mid(r.oldOffset, r.length) : newBytes.mid(r.offset, r.length);
    }
    return out;
}

} // namespace

TEST(BlockReuse, FetchesTheEditedBlocksNotTheirChunks)
{
    const QByteArray base = Noise(12 << 20, 1);
    const qsizetype at = 5 * 1024 * 1024 + 12345; // inside a chunk, not on a block's edge
    const auto edit = [&](qsizetype from, qsizetype cut, const QByteArray& put) {
        return base.left(from) + put + base.mid(from + cut);
    };
    const struct {
        const char* what;
        QByteArray newBytes;
        qint64 mostFetched;
    } cases[] = {
        {"10000 bytes overwritten", edit(at, 10000, Noise(10000, 2)), 10000 + 2 * kBlock},
        {"a byte overwritten", edit(at, 1, "\x01"), kBlock},
        {"5000 bytes inserted", edit(at, 0, Noise(5000, 3)), 5000 + 2 * kBlock},
        {"5000 bytes deleted", edit(at, 5000, ""), 2 * kBlock},
        {"300 KiB overwritten across chunks", edit(at, 300 * 1024, Noise(300 * 1024, 4)), 300 * 1024 + 2 * kBlock},
        {"the first bytes overwritten", edit(0, 100, Noise(100, 5)), kBlock},
        {"100 KiB inserted at the start", edit(0, 0, Noise(100 * 1024, 6)), 100 * 1024 + kBlock},
        {"the last byte changed", edit(base.size() - 1, 1, "\x02"), kBlock},
        {"1 MiB appended", base + Noise(1 << 20, 7), (1 << 20) + kBlock},
        {"the old copy cut short", base.left(base.size() - 100000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ChunkEntry> chunks = Cut(c.newBytes, kBlock);
        const ReusePlan whole = PlanReuse(chunks, Cut(base, 0));
        const ReusePlan plan = Refined(base, chunks);
        EXPECT_EQ(Apply(plan, c.newBytes, base), c.newBytes);
        EXPECT_LE(plan.FetchBytes(), c.mostFetched);
        EXPECT_LE(plan.FetchRequests(), whole.FetchRequests()) << "one range per run of edited blocks";
        if (c.mostFetched > 0)
            EXPECT_LT(plan.FetchBytes(), whole.FetchBytes());
    }
}

TEST(BlockReuse, WhatCannotMatchStaysFetched)
{
    const QByteArray base = Noise(6 << 20, 8);
    const QByteArray unrelated = Noise(6 << 20, 9);
    const ReusePlan all = Refined(base, Cut(unrelated, kBlock));
    EXPECT_EQ(all.ranges, (std::vector<ReuseRange>{{false, 0, unrelated.size(), 0}}));

    // Chunks in another order: the runs between them find no gap, and still come out right.
    const std::vector<ChunkEntry> baseChunks = Cut(base, kBlock);
    const qsizetype second = baseChunks[0].length;
    const qsizetype third = second + baseChunks[1].length;
    QByteArray swapped = base.mid(second, third - second) + base.left(second) + base.mid(third);
    swapped.replace(third + 1000, 500, Noise(500, 10));
    const std::vector<ChunkEntry> swappedChunks = Cut(swapped, kBlock);
    const ReusePlan plan = Refined(base, swappedChunks);
    EXPECT_EQ(Apply(plan, swapped, base), swapped);
    EXPECT_LT(plan.FetchBytes(), PlanReuse(swappedChunks, Cut(base, 0)).FetchBytes());

    // An index of version 1 has no blocks: the plan stays as it was.
    QByteArray edited = base;
    edited[3 << 20] = char(~edited[3 << 20]);
    const std::vector<ChunkEntry> plainChunks = Cut(edited, 0);
    EXPECT_EQ(Refined(base, plainChunks).ranges, PlanReuse(plainChunks, Cut(base, 0)).ranges);

    // Stopped: the plan stays as it was too.
    const std::atomic<bool> stop{true};
    const std::vector<ChunkEntry> chunks = Cut(edited, kBlock);
    EXPECT_EQ(Refined(base, chunks, &stop).ranges, PlanReuse(chunks, Cut(base, 0)).ranges);
}

// Made-up chunks with 4096-byte blocks over an old copy of the same length: which blocks
// match is set by hand.
TEST(BlockReuse, AShortMatchBetweenFetchedBlocksIsFetchedWithThem)
{
    const QByteArray newBytes = Noise(4196 + 16384 + 4096, 11);
    const auto entry = [&](qsizetype at, std::uint32_t length) {
        ChunkEntry e;
        e.length = length;
        e.sha256.fill(static_cast<unsigned char>(at)); // no old chunk has it
        e.blockLength = 4096;
        for (std::uint32_t b = 0; b < length; b += 4096)
            e.blocks.push_back(BlockDigest(newBytes.constData() + at + b, std::min<std::uint32_t>(4096, length - b)));
        return e;
    };
    // Blocks at 0 and 4096 (100 bytes), 4196 + 4096 * 0..3, 20580.
    const std::vector<ChunkEntry> chunks = {entry(0, 4196), entry(4196, 16384), entry(20580, 4096)};
    const struct {
        const char* what;
        std::vector<qsizetype> differ; // offsets where the old copy differs
        std::vector<ReuseRange> ranges;
    } cases[] = {
        {"the 100-byte tail alone matches", {0, 4196, 8292, 12388, 16484, 20580}, {{false, 0, 24676, 0}}},
        {"12388 bytes match between", {0, 4196, 20580}, {{false, 0, 24676, 0}}},
        {"16484 bytes match between", {0, 20580}, {{false, 0, 4096, 0}, {true, 4096, 16484, 4096}, {false, 20580, 4096, 0}}},
        {"the tail at the start matches", {4196, 8292, 12388, 16484, 20580}, {{true, 0, 4196, 0}, {false, 4196, 20480, 0}}},
        {"the last block matches", {0, 4196, 8292, 12388, 16484}, {{false, 0, 20580, 0}, {true, 20580, 4096, 20580}}},
    };
    for (const auto& c : cases) {
        QByteArray old = newBytes;
        for (qsizetype at : c.differ)
            old[at] = char(~old[at]);
        QBuffer device(&old);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        ReusePlan plan{{{false, 0, newBytes.size(), 0}}};
        RefineByBlocks(plan, chunks, device);
        EXPECT_EQ(plan.ranges, c.ranges) << c.what;
    }
}
