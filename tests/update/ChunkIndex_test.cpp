/*
 * Pins down the text form of a chunk index, by exact bytes and by reading it back, then checks
 * what the reader refuses. The three sample chunks and their total size serve every test, with
 * block digests added where the second form is wanted. The refusal tests write one good index and
 * mostly derive their bad ones from it by text replacement, so the sample lengths, the expected
 * texts and the replaced patterns have to change together.
 */
#include <gtest/gtest.h>

#include "update/ChunkIndex.h"

namespace {

// The last digest byte differs from the 31 before it, so a digest written in reverse or with a
// leading zero dropped shows in the text: Entry(7, 0xf0) gives f0 31 times, then 0f.
ChunkEntry Entry(std::uint32_t length, unsigned char fill)
{
    ChunkEntry e;
    e.length = length;
    e.sha256.fill(fill);
    e.sha256[31] = 0x0f;
    return e;
}

const std::vector<ChunkEntry> kChunks = {Entry(1048576, 0xab), Entry(300000, 0x01), Entry(7, 0xf0)};
// Comes to 1348583, which the expected texts and the replaced patterns below spell out as digits.
constexpr std::int64_t kSize = 1048576 + 300000 + 7;

// The same chunks with block digests of 262144-byte blocks: 4, 2 and 1 of them.
std::vector<ChunkEntry> WithBlocks()
{
    std::vector<ChunkEntry> chunks = kChunks;
    // Counts on across the chunks, so all seven digests differ, from ...cdef to ...cdf5, and one
    // put in the wrong place is noticed. The leading zero shows that each is written with its full
    // 16 digits.
    std::uint64_t next = 0x0123456789abcdefULL;
    for (ChunkEntry& c : chunks) {
        c.blockLength = 262144;
        // A last block may be short: 300000 bytes are one block of 262144 and one of 37856, so two
        // digests.
        c.blocks.resize(BlockCount(c.length, 262144));
        for (std::uint64_t& b : c.blocks)
            b = next++;
    }
    return chunks;
}

} // namespace

TEST(ChunkIndex, WrittenThenReadBack)
{
    const QByteArray index = WriteChunkIndex(kSize, kChunks);
    EXPECT_EQ(index, "launcher-chunks 1\ncut gear 262144 1048576 4194304\nsize 1348583\ncount 3\n1048576 " +
                         QByteArray(31, '\xab').toHex() + "0f\n300000 " + QByteArray(31, 1).toHex() + "0f\n7 " +
                         QByteArray(31, '\xf0').toHex() + "0f\n");
    QString error;
    const auto read = ReadChunkIndex(index, kSize, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(*read, kChunks);

    // No chunks is a valid index: the header stays complete, with size 0 and count 0.
    const QByteArray empty = WriteChunkIndex(0, {});
    EXPECT_EQ(empty, "launcher-chunks 1\ncut gear 262144 1048576 4194304\nsize 0\ncount 0\n");
    EXPECT_TRUE(ReadChunkIndex(empty, 0).value().empty());
}

TEST(ChunkIndex, WithBlocksWrittenThenReadBack)
{
    const std::vector<ChunkEntry> chunks = WithBlocks();
    const QByteArray index = WriteChunkIndex(kSize, chunks, 262144);
    // The digests of one chunk follow each other without a separator, so the first chunk's four
    // make 64 digits after a single blank.
    EXPECT_EQ(index, "launcher-chunks 2\ncut gear 262144 1048576 4194304\nblocks 262144\nsize 1348583\ncount 3\n"
                     "1048576 " + QByteArray(31, '\xab').toHex() + "0f 0123456789abcdef0123456789abcdf0"
                     "0123456789abcdf10123456789abcdf2\n"
                     "300000 " + QByteArray(31, 1).toHex() + "0f 0123456789abcdf30123456789abcdf4\n"
                     "7 " + QByteArray(31, '\xf0').toHex() + "0f 0123456789abcdf5\n");
    QString error;
    const auto read = ReadChunkIndex(index, kSize, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(*read, chunks);
    EXPECT_TRUE(ReadChunkIndex(WriteChunkIndex(0, {}, 4096), 0).value().empty());
}

TEST(ChunkIndex, BadFormsAreRefused)
{
    const QByteArray good = WriteChunkIndex(kSize, kChunks);
    // The digest starts at offset 8, so left(12) below keeps its first four digits and only the
    // rest turns upper case; cutting two characters drops the last digit and the newline, which is
    // put back.
    const QByteArray firstLine = "1048576 " + QByteArray(31, '\xab').toHex() + "0f\n";
    // Works on a copy and replaces every occurrence. A pattern that is not found leaves the good
    // index, which the reader accepts, so the case then fails.
    const auto with = [&](const QByteArray& from, const QByteArray& to) { return QByteArray(good).replace(from, to); };
    const struct {
        const char* what;
        QByteArray bytes;
        // What the caller expects, apart from the size line in the bytes: the unchanged index is
        // refused when this is kSize + 1.
        std::int64_t listedSize;
    } cases[] = {
        {"empty", "", kSize},
        {"another version", with("launcher-chunks 1", "launcher-chunks 3"), kSize},
        {"version 1 with a blocks line", with("\nsize", "\nblocks 262144\nsize"), kSize},
        {"another cut rule", with("cut gear 262144", "cut gear 131072"), kSize},
        {"not the listed size", good, kSize + 1},
        {"size with a sign", with("size 1348583", "size +1348583"), kSize},
        {"size with a leading zero", with("size 1348583", "size 01348583"), kSize},
        {"size beyond 64 bits", with("size 1348583", "size 99999999999999999999"), kSize},
        {"no count line", with("count 3\n", ""), kSize},
        {"count one more", with("count 3", "count 4"), kSize},
        {"count one less", with("count 3", "count 2"), kSize},
        {"count far beyond the bytes", with("count 3", "count 999999999999"), kSize},
        {"lengths not adding up", with("\n7 ", "\n8 "), kSize},
        {"a chunk longer than 4 MiB", WriteChunkIndex(4194305, {Entry(4194305, 1)}), 4194305},
        {"an empty chunk", with("\n7 ", "\n0 "), kSize - 7},
        {"digest in upper case", with(firstLine, firstLine.left(12) + firstLine.mid(12).toUpper()), kSize},
        {"digest a digit short", with(firstLine, firstLine.left(firstLine.size() - 2) + "\n"), kSize},
        {"two blanks", with("1048576 ab", "1048576  ab"), kSize},
        {"carriage returns", with("\n", "\r\n"), kSize},
        {"last line without its newline", good.chopped(1), kSize},
        {"bytes after the last chunk", good + "\n", kSize},
        {"a nul inside", with("count 3", QByteArray("count \0003", 8)), kSize},
        {"longer than 64 MiB", good + QByteArray(kMaxChunkIndexBytes, 'x'), kSize},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a text left by an earlier refusal cannot pass for this one's.
        QString error;
        EXPECT_FALSE(ReadChunkIndex(c.bytes, c.listedSize, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(ChunkIndex, BadFormsWithBlocksAreRefused)
{
    const QByteArray good = WriteChunkIndex(kSize, WithBlocks(), 262144);
    // Were the unchanged index refused, every case below would pass without testing its own
    // change.
    ASSERT_TRUE(ReadChunkIndex(good, kSize));
    const auto with = [&](const QByteArray& from, const QByteArray& to) { return QByteArray(good).replace(from, to); };
    // Some changes leave the rest consistent so that one rule alone is tested: blocks of 262145
    // bytes still give 4, 2 and 1 digests, and the second blank takes the place of a digit, which
    // keeps the line's length.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"no blocks line", with("blocks 262144\n", "")},
        {"blocks line after the size", with("blocks 262144\nsize 1348583\n", "size 1348583\nblocks 262144\n")},
        {"block length not a power of two", with("blocks 262144", "blocks 262145")},
        {"block length below 4096", with("blocks 262144", "blocks 2048")},
        {"block length above the longest chunk", with("blocks 262144", "blocks 8388608")},
        {"block length zero", with("blocks 262144", "blocks 0")},
        {"a block digest too many", with("0123456789abcdf5\n", "0123456789abcdf50123456789abcdf5\n")},
        {"a block digest too few", with(" 0123456789abcdf5\n", " \n")},
        {"no block digests", with(" 0123456789abcdf5\n", "\n")},
        {"a block digest a digit short", with("0123456789abcdf5\n", "0123456789abcdf\n")},
        {"a block digest in upper case", with("0123456789abcdf5", "0123456789ABCDF5")},
        {"a block digest not hex", with("0123456789abcdf5", "0123456789abcdfg")},
        {"two blanks before the digests", with(" 0123456789abcdf5", "  123456789abcdf5")},
        {"a tab before the digests", with(" 0123456789abcdf5", "\t0123456789abcdf5")},
        {"version 1 with block digests", with("launcher-chunks 2\n", "launcher-chunks 1\n").replace("blocks 262144\n", "")},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(ReadChunkIndex(c.bytes, kSize, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}
