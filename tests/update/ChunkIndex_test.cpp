#include <gtest/gtest.h>

#include "update/ChunkIndex.h"

namespace {

ChunkEntry Entry(std::uint32_t length, unsigned char fill)
{
    ChunkEntry e;
    e.length = length;
    e.sha256.fill(fill);
    e.sha256[31] = 0x0f;
    return e;
}

const std::vector<ChunkEntry> kChunks = {Entry(1048576, 0xab), Entry(300000, 0x01), Entry(7, 0xf0)};
constexpr std::int64_t kSize = 1048576 + 300000 + 7;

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

    const QByteArray empty = WriteChunkIndex(0, {});
    EXPECT_EQ(empty, "launcher-chunks 1\ncut gear 262144 1048576 4194304\nsize 0\ncount 0\n");
    EXPECT_TRUE(ReadChunkIndex(empty, 0).value().empty());
}

TEST(ChunkIndex, BadFormsAreRefused)
{
    const QByteArray good = WriteChunkIndex(kSize, kChunks);
    const QByteArray firstLine = "1048576 " + QByteArray(31, '\xab').toHex() + "0f\n";
    const auto with = [&](const QByteArray& from, const QByteArray& to) { return QByteArray(good).replace(from, to); };
    const struct {
        const char* what;
        QByteArray bytes;
        std::int64_t listedSize;
    } cases[] = {
        {"empty", "", kSize},
        {"another version", with("launcher-chunks 1", "launcher-chunks 2"), kSize},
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
        QString error;
        EXPECT_FALSE(ReadChunkIndex(c.bytes, c.listedSize, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}
