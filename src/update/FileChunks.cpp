#include "update/FileChunks.h"

#include "update/FileBlocks.h"
#include "update/Sha256.h"

namespace {

constexpr std::uint32_t kBlockLength = 64 * 1024;
constexpr std::int64_t kMostBlocks = std::int64_t(1) << 21;

std::uint64_t DigestPrefix(Sha256& sha)
{
    const std::array<unsigned char, 32> full = sha.Digest();
    std::uint64_t digest = 0;
    for (int i = 0; i < 8; ++i)
        digest = digest << 8 | full[std::size_t(i)];
    return digest;
}

} // namespace

std::uint32_t BlockLengthFor(std::int64_t fileSize)
{
    std::uint32_t length = kBlockLength;
    while (length < kChunkMax && fileSize / length > kMostBlocks)
        length *= 2;
    return length;
}

std::uint64_t BlockDigest(const void* data, std::size_t size)
{
    Sha256 sha;
    sha.Update(data, size);
    return DigestPrefix(sha);
}

ChunkHasher::ChunkHasher(std::uint32_t blockLength) : m_sha(new Sha256), m_blockLength(blockLength) {}

ChunkHasher::~ChunkHasher() = default;

void ChunkHasher::EndBlock()
{
    m_blocks.push_back(DigestPrefix(*m_blockSha));
    m_blockSha.reset();
}

void ChunkHasher::EndChunk(std::uint32_t length)
{
    ChunkEntry entry;
    entry.length = length;
    entry.sha256 = m_sha->Digest();
    m_sha.reset(new Sha256);
    if (m_blockLength != 0) {
        if (m_blockSha)
            EndBlock();
        entry.blockLength = m_blockLength;
        entry.blocks = std::move(m_blocks);
        m_blocks.clear();
    }
    m_chunks.push_back(std::move(entry));
}

// Bytes of the current chunk from its byte chunkAt on, into its blocks' digests.
void ChunkHasher::HashBlocks(const unsigned char* data, std::size_t size, std::uint32_t chunkAt)
{
    while (size > 0) {
        if (!m_blockSha)
            m_blockSha.reset(new Sha256);
        const std::uint32_t inBlock = chunkAt % m_blockLength;
        const std::size_t take = std::min<std::size_t>(size, m_blockLength - inBlock);
        m_blockSha->Update(data, take);
        if (inBlock + take == m_blockLength)
            EndBlock();
        data += take;
        size -= take;
        chunkAt += std::uint32_t(take);
    }
}

void ChunkHasher::Update(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const std::uint32_t before = m_cutter.Pending();
        bool cut = false;
        const std::size_t taken = m_cutter.Next(data, size, cut);
        m_sha->Update(data, taken);
        if (m_blockLength != 0)
            HashBlocks(data, taken, before);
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

std::optional<std::vector<ChunkEntry>> CutFileChunks(const QString& path, const std::atomic<bool>* stop,
                                                     std::uint32_t blockLength)
{
    ChunkHasher hasher(blockLength);
    if (!ReadFileBlocks(path, stop, [&](const unsigned char* data, std::size_t size) { hasher.Update(data, size); }))
        return std::nullopt;
    return hasher.Finish();
}
