#pragma once
// A file's chunks with their SHA-256 (and, asked for, their blocks' digests), as the chunk
// index lists them: the same cut for the publishing tool (the new file) and for the
// launcher (the copy it already has).

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "update/ChunkCutter.h"
#include "update/ChunkIndex.h"

class Sha256;

// The block length the publishing tool gives a file's index: 64 KiB (of 16, 32 and 64 KiB
// the smallest index and fetch together over the patch benchmark's changes), doubled for
// files so large that they would have more than 2^21 blocks (some 34 MiB of the index).
std::uint32_t BlockLengthFor(std::int64_t fileSize);

// A block's digest in the index: the first 8 bytes of its SHA-256, the first byte highest.
std::uint64_t BlockDigest(const void* data, std::size_t size);

// Fed the bytes of one file in any pieces, then Finish once.
class ChunkHasher {
public:
    explicit ChunkHasher(std::uint32_t blockLength = 0); // 0: no block digests
    ~ChunkHasher();
    ChunkHasher(const ChunkHasher&) = delete;
    ChunkHasher& operator=(const ChunkHasher&) = delete;

    void Update(const unsigned char* data, std::size_t size);
    std::vector<ChunkEntry> Finish(); // the chunks in file order; none for an empty file

private:
    void EndChunk(std::uint32_t length);
    void HashBlocks(const unsigned char* data, std::size_t size, std::uint32_t chunkAt);
    void EndBlock();

    ChunkCutter m_cutter;
    std::unique_ptr<Sha256> m_sha;
    const std::uint32_t m_blockLength;
    std::unique_ptr<Sha256> m_blockSha; // the current block's, with block digests
    std::vector<std::uint64_t> m_blocks; // of the current chunk
    std::vector<ChunkEntry> m_chunks;
};

// The chunks of the file at path (with block digests when blockLength is not 0); nothing
// when it cannot be opened or `stop` (may be null) was set.
std::optional<std::vector<ChunkEntry>> CutFileChunks(const QString& path, const std::atomic<bool>* stop = nullptr,
                                                     std::uint32_t blockLength = 0);
