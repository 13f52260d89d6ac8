/*
 * Writes a file's chunk list as index text and reads such text back. Reading goes front to back:
 * one cursor over the caller's bytes takes the two fixed lines, then the named numbers, then one
 * line per chunk, and the running total of the lengths is held against the listed size as it
 * grows. The first failure ends the read with an empty optional and a reason, so a caller never
 * gets part of a list. Digests are only turned from hex into bytes here; no file content is
 * hashed.
 */
#include "update/ChunkIndex.h"

#include <string_view>

#include "update/ChunkCutter.h"

namespace {

constexpr std::string_view kMagic1 = "launcher-chunks 1\n";
constexpr std::string_view kMagic2 = "launcher-chunks 2\n";
// The three numbers are kChunkMin, kChunkAverage and kChunkMax written out. The reader compares
// the line as text, so it has to change together with those constants.
constexpr std::string_view kCutLine = "cut gear 262144 1048576 4194304\n";
constexpr char kHex[] = "0123456789abcdef";

// Reads lines off the front of the index; every step is checked, nothing is assumed.
class Lines {
public:
    explicit Lines(std::string_view text) : m_rest(text) {}

    bool AtEnd() const { return m_rest.empty(); }

    // The next line without its "\n"; false when no complete line is left.
    bool Take(std::string_view& line)
    {
        const std::size_t nl = m_rest.find('\n');
        if (nl == std::string_view::npos)
            return false;
        line = m_rest.substr(0, nl);
        m_rest.remove_prefix(nl + 1);
        return true;
    }

    // A mismatch leaves the cursor where it was, which lets the reader try one magic line and then
    // the other. A text shorter than `expected` simply compares unequal.
    bool TakeExactly(std::string_view expected)
    {
        if (m_rest.substr(0, expected.size()) != expected)
            return false;
        m_rest.remove_prefix(expected.size());
        return true;
    }

private:
    // What is still unread. It and the lines handed out point into the caller's buffer, which must
    // outlive them.
    std::string_view m_rest;
};

// Plain decimal, at most 18 digits (no overflow), no sign, no leading zero.
bool ParseCount(std::string_view text, std::int64_t& value)
{
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "<word> <number>"
bool ParseField(Lines& lines, std::string_view word, std::int64_t& value)
{
    std::string_view line;
    // The length test has to come before line[word.size()] is read. For "size" the line "size 10"
    // passes with its number from index 5, while "sizes 10" fails at index 4.
    if (!lines.Take(line) || line.substr(0, word.size()) != word || line.size() <= word.size() ||
        line[word.size()] != ' ')
        return false;
    return ParseCount(line.substr(word.size() + 1), value);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of `hex` (two digits each) into out.
bool ParseHex(std::string_view hex, unsigned char* out)
{
    // Works in pairs, so `hex` must have an even length and `out` room for half of it: 64 digits
    // fill 32 bytes, 16 fill 8.
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// "<length> <sha256>", and with a block length " <block digests>".
bool ParseChunk(std::string_view line, std::uint32_t blockLength, ChunkEntry& entry)
{
    const std::size_t blank = line.find(' ');
    std::int64_t length = 0;
    if (blank == std::string_view::npos || !ParseCount(line.substr(0, blank), length) || length < 1 ||
        length > kChunkMax)
        return false;
    const std::string_view rest = line.substr(blank + 1);
    // The length is known to be 1 to kChunkMax by now, so the cast loses nothing and the sum
    // inside BlockCount stays far below 32 bits.
    const std::size_t blocks = BlockCount(static_cast<std::uint32_t>(length), blockLength);
    // The rest must have exactly this length: 10000 bytes in blocks of 4096 are 3 blocks, so 64 +
    // 1 + 48 = 113 characters. Checked before the resize below, it keeps the digest count within
    // what the line really holds.
    const std::size_t expected = blockLength == 0 ? 64 : 64 + 1 + 16 * blocks;
    if (rest.size() != expected || !ParseHex(rest.substr(0, 64), entry.sha256.data()))
        return false;
    entry.length = static_cast<std::uint32_t>(length);
    entry.blockLength = blockLength;
    if (blockLength == 0)
        return true;
    if (rest[64] != ' ')
        return false;
    entry.blocks.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        unsigned char bytes[8];
        if (!ParseHex(rest.substr(65 + 16 * b, 16), bytes))
            return false;
        // The first byte ends up highest, matching the writer, which puts out the digits from bit
        // 60 downwards.
        std::uint64_t digest = 0;
        for (unsigned char byte : bytes)
            digest = digest << 8 | byte;
        entry.blocks[b] = digest;
    }
    return true;
}

// A power of two has one bit set, so n & (n - 1) is 0: 4096 & 4095 gives 0, but 6144 & 6143 gives
// 4096 and is refused.
bool IsBlockLength(std::int64_t n) { return n >= kMinBlockLength && n <= kChunkMax && (n & (n - 1)) == 0; }

std::optional<std::vector<ChunkEntry>> Refuse(QString* error, const char* why)
{
    if (error)
        *error = QString::fromLatin1(why);
    return std::nullopt;
}

} // namespace

QByteArray WriteChunkIndex(std::int64_t size, const std::vector<ChunkEntry>& chunks, std::uint32_t blockLength)
{
    QByteArray out;
    const std::string_view magic = blockLength == 0 ? kMagic1 : kMagic2;
    // An upper bound: rounding up adds at most one block per chunk to what the whole size gives.
    // It only serves the reservation.
    const std::int64_t blocks = blockLength == 0 ? 0 : size / blockLength + std::int64_t(chunks.size());
    out.reserve(qsizetype(100 + chunks.size() * 75 + blocks * 16));
    out.append(magic.data(), qsizetype(magic.size()));
    out.append(kCutLine.data(), qsizetype(kCutLine.size()));
    if (blockLength != 0)
        out.append("blocks ").append(QByteArray::number(blockLength)).append('\n');
    out.append("size ").append(QByteArray::number(qint64(size))).append('\n');
    out.append("count ").append(QByteArray::number(qulonglong(chunks.size()))).append('\n');
    for (const ChunkEntry& c : chunks) {
        out.append(QByteArray::number(c.length)).append(' ');
        for (unsigned char b : c.sha256)
            out.append(kHex[b >> 4]).append(kHex[b & 15]);
        // The argument decides the form, not each entry's own blockLength. All digests an entry
        // holds are written, so a number other than BlockCount gives a line that ReadChunkIndex
        // refuses.
        if (blockLength != 0) {
            out.append(' ');
            for (std::uint64_t digest : c.blocks)
                for (int shift = 60; shift >= 0; shift -= 4)
                    out.append(kHex[(digest >> shift) & 15]);
        }
        out.append('\n');
    }
    return out;
}

std::optional<std::vector<ChunkEntry>> ReadChunkIndex(const QByteArray& bytes, std::int64_t listedSize,
                                                      QString* error)
{
    if (bytes.size() > kMaxChunkIndexBytes)
        return Refuse(error, "longer than 64 MiB");
    Lines lines(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    const bool withBlocks = lines.TakeExactly(kMagic2);
    if (!withBlocks && !lines.TakeExactly(kMagic1))
        return Refuse(error, "not a chunk index of version 1 or 2");
    if (!lines.TakeExactly(kCutLine))
        return Refuse(error, "another cut rule");
    // Stays 0 for version 1, which makes ParseChunk expect lines without block digests.
    std::int64_t blockLength = 0;
    if (withBlocks && (!ParseField(lines, "blocks", blockLength) || !IsBlockLength(blockLength)))
        return Refuse(error, "no blocks line, or a block length that is not a power of two from 4096 to 4194304");
    std::int64_t size = 0;
    std::int64_t count = 0;
    if (!ParseField(lines, "size", size) || !ParseField(lines, "count", count))
        return Refuse(error, "no size or count line");
    if (size != listedSize)
        return Refuse(error, "its size is not the listed size");
    // Each chunk line takes at least 66 bytes: a count beyond what the bytes can hold is a lie.
    if (count > bytes.size() / 66)
        return Refuse(error, "more chunks than lines");
    std::vector<ChunkEntry> chunks;
    // With the bounds on bytes and count, this reserves at most 1016800 entries, whatever number
    // the text claims.
    chunks.reserve(std::size_t(count));
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::string_view line;
        ChunkEntry entry;
        if (!lines.Take(line) || !ParseChunk(line, static_cast<std::uint32_t>(blockLength), entry))
            return Refuse(error, "a chunk line is malformed");
        // Compared after each chunk, so the total never exceeds the size by more than one chunk
        // and cannot overflow.
        total += entry.length;
        if (total > size)
            return Refuse(error, "the chunks are longer than the file");
        chunks.push_back(std::move(entry));
    }
    if (!lines.AtEnd())
        return Refuse(error, "more lines than chunks");
    if (total != size)
        return Refuse(error, "the chunks do not add up to the file");
    // For a listed size of 0 and a count of 0 this is an empty list, which is not the same as the
    // empty optional of a refusal.
    return chunks;
}

// Chunk i covers starts[i] up to, not including, starts[i + 1]. Lengths 300000 and 500000 give 0,
// 300000, 800000; no chunks give a single 0.
std::vector<std::int64_t> ChunkStarts(const std::vector<ChunkEntry>& chunks)
{
    std::vector<std::int64_t> starts;
    starts.reserve(chunks.size() + 1);
    std::int64_t at = 0;
    for (const ChunkEntry& c : chunks) {
        starts.push_back(at);
        at += c.length;
    }
    starts.push_back(at);
    return starts;
}
