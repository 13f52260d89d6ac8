#pragma once
// A file's chunks with their SHA-256, as the chunk index lists them: the same cut for the
// publishing tool (the new file) and for the launcher (the copy it already has).

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "update/ChunkCutter.h"
#include "update/ChunkIndex.h"

class Sha256;

// Fed the bytes of one file in any pieces, then Finish once.
class ChunkHasher {
public:
    ChunkHasher();
    ~ChunkHasher();
    ChunkHasher(const ChunkHasher&) = delete;
    ChunkHasher& operator=(const ChunkHasher&) = delete;

    void Update(const unsigned char* data, std::size_t size);
    std::vector<ChunkEntry> Finish(); // the chunks in file order; none for an empty file

private:
    void EndChunk(std::uint32_t length);

    ChunkCutter m_cutter;
    std::unique_ptr<Sha256> m_sha;
    std::vector<ChunkEntry> m_chunks;
};

// The chunks of the file at path; nothing when it cannot be opened or `stop` (may be null)
// was set.
std::optional<std::vector<ChunkEntry>> CutFileChunks(const QString& path, const std::atomic<bool>* stop = nullptr);
