#pragma once
// The chunk index `<file>.chunks` that the publishing tool writes beside a large file: the
// file's content-defined chunks (ChunkCutter) in order, each with its length and SHA-256,
// and in version 2 the short digests of each chunk's blocks. A text of lines ending in "\n".
// Version 1:
//
//   launcher-chunks 1
//   cut gear 262144 1048576 4194304
//   size <the file's bytes>
//   count <number of chunks>
//   <length> <SHA-256, 64 lower-case hex digits>      (one line per chunk, in file order)
//
// Version 2 adds a line giving the block length and, on each chunk line, the block digests:
//
//   launcher-chunks 2
//   cut gear 262144 1048576 4194304
//   blocks <block length: a power of two, 4096 to 4194304>
//   size <the file's bytes>
//   count <number of chunks>
//   <length> <SHA-256> <block digests>                (one line per chunk, in file order)
//
// A chunk's blocks are its bytes cut every block length from the chunk's start (the last
// one shorter unless the length divides evenly); a block's digest is the first 8 bytes of
// its SHA-256, 16 lower-case hex digits, the chunk's blocks' digests one after another with
// nothing between. They only tell the launcher which parts of a chunk it may already have:
// the chunk's SHA-256 stays what decides whether its bytes are right.
//
// Numbers are plain decimal (no sign, no leading zero). The reader is strict and bounded: it
// refuses anything longer than kMaxChunkIndexBytes, another version or cut rule, a chunk
// longer than kChunkMax or empty, a chunk line without exactly its blocks' digests, and
// lengths that do not add up to the size listed for the file.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

struct ChunkEntry {
    std::uint32_t length = 0;
    std::array<unsigned char, 32> sha256{};
    std::uint32_t blockLength = 0;     // 0: no block digests (a version 1 index)
    std::vector<std::uint64_t> blocks; // the digests of its blocks, first bytes highest
    bool operator==(const ChunkEntry&) const = default;
};

constexpr qint64 kMaxChunkIndexBytes = 64 * 1024 * 1024;
constexpr std::uint32_t kMinBlockLength = 4096;

// How many blocks of blockLength a chunk of `length` bytes has.
inline std::uint32_t BlockCount(std::uint32_t length, std::uint32_t blockLength)
{
    return blockLength == 0 ? 0 : (length + blockLength - 1) / blockLength;
}

// Where each chunk starts in the file, then the file's size (one more than the chunks).
std::vector<std::int64_t> ChunkStarts(const std::vector<ChunkEntry>& chunks);

// The index's bytes for a file of `size` bytes cut into `chunks` (lengths adding up to size):
// version 1 when blockLength is 0, else version 2, each chunk then with BlockCount digests.
QByteArray WriteChunkIndex(std::int64_t size, const std::vector<ChunkEntry>& chunks, std::uint32_t blockLength = 0);

// The chunks of an index read for a file listed with `listedSize` bytes (of version 2: with
// blockLength and blocks); nothing, with the reason in `error` (may be null), when the index
// is refused. Never fails otherwise.
std::optional<std::vector<ChunkEntry>> ReadChunkIndex(const QByteArray& bytes, std::int64_t listedSize,
                                                      QString* error = nullptr);
