#pragma once
// Content-defined chunk boundaries: a rolling gear hash (FastCDC with normalised chunking)
// cuts where the last 64 bytes say, so an insertion or a deletion moves only the boundaries
// near it. Chunks are 256 KiB + 1 byte to 4 MiB long (1 MiB on average); only the last
// one of a file may be shorter. The gear table and the masks are part of the chunk index's
// format (versions 1 and 2): changing them changes every boundary.

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kChunkMin = 256 * 1024;
constexpr std::uint32_t kChunkAverage = 1024 * 1024;
constexpr std::uint32_t kChunkMax = 4 * 1024 * 1024;

// One running cut over a stream fed in any pieces. A plain value, not shared between threads.
class ChunkCutter {
public:
    // Takes bytes from data up to and including the next boundary, or all of them when
    // none comes first; gives how many were taken. `cut` tells whether a chunk ended at
    // the last byte taken; the cutter then starts the next chunk.
    std::size_t Next(const unsigned char* data, std::size_t size, bool& cut);

    // Bytes of the chunk begun and not yet ended: at the end of the stream, the last chunk.
    std::uint32_t Pending() const { return m_length; }

private:
    std::uint32_t m_length = 0; // bytes of the current chunk taken so far
    std::uint64_t m_hash = 0;
};
