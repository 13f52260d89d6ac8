#pragma once
// The chunk index `<file>.chunks` that the publishing tool writes beside a large file: the
// file's content-defined chunks (ChunkCutter) in order, each with its length and SHA-256.
// A text of lines ending in "\n", version 1:
//
//   launcher-chunks 1
//   cut gear 262144 1048576 4194304
//   size <the file's bytes>
//   count <number of chunks>
//   <length> <SHA-256, 64 lower-case hex digits>      (one line per chunk, in file order)
//
// Numbers are plain decimal (no sign, no leading zero). The reader is strict and bounded: it
// refuses anything longer than kMaxChunkIndexBytes, another version or cut rule, a chunk
// longer than kChunkMax or empty, and lengths that do not add up to the size listed for the
// file.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

struct ChunkEntry {
    std::uint32_t length = 0;
    std::array<unsigned char, 32> sha256{};
    bool operator==(const ChunkEntry&) const = default;
};

constexpr qint64 kMaxChunkIndexBytes = 64 * 1024 * 1024;

// The index's bytes for a file of `size` bytes cut into `chunks` (lengths adding up to size).
QByteArray WriteChunkIndex(std::int64_t size, const std::vector<ChunkEntry>& chunks);

// The chunks of an index read for a file listed with `listedSize` bytes; nothing, with the
// reason in `error` (may be null), when the index is refused. Never fails otherwise.
std::optional<std::vector<ChunkEntry>> ReadChunkIndex(const QByteArray& bytes, std::int64_t listedSize,
                                                      QString* error = nullptr);
