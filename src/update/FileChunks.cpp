#include "update/FileChunks.h"

#include "update/FileBlocks.h"
#include "update/Sha256.h"

ChunkHasher::ChunkHasher() : m_sha(new Sha256) {}

ChunkHasher::~ChunkHasher() = default;

void ChunkHasher::EndChunk(std::uint32_t length)
{
    m_chunks.push_back({length, m_sha->Digest()});
    m_sha.reset(new Sha256);
}

void ChunkHasher::Update(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const std::uint32_t before = m_cutter.Pending();
        bool cut = false;
        const std::size_t taken = m_cutter.Next(data, size, cut);
        m_sha->Update(data, taken);
        if (cut)
            EndChunk(before + std::uint32_t(taken));
        data += taken;
        size -= taken;
    }
}

std::vector<ChunkEntry> ChunkHasher::Finish()
{
    if (m_cutter.Pending() > 0)
        EndChunk(m_cutter.Pending());
    m_cutter = ChunkCutter();
    return std::move(m_chunks);
}

std::optional<std::vector<ChunkEntry>> CutFileChunks(const QString& path, const std::atomic<bool>* stop)
{
    ChunkHasher hasher;
    if (!ReadFileBlocks(path, stop, [&](const unsigned char* data, std::size_t size) { hasher.Update(data, size); }))
        return std::nullopt;
    return hasher.Finish();
}
