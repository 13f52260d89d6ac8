/*
 * Cuts a file into chunks and gives each its length and SHA-256, by one of two paths that
 * CutFileChunks picks from blockLength. With block digests, ReadFileBlocks feeds a ChunkHasher,
 * which cuts and hashes on the calling thread. Without them, SplitCut's Read finds the cuts on the
 * calling thread and hands slots to Run, which hashes them on its own. Either way a ChunkCutter
 * decides the boundaries, and Finish must come after the last bytes because it adds the chunk
 * still open at the end.
 */
#include "update/FileChunks.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/InputFile.h"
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
    // The limit of 2^21 blocks is reached at 128 GiB with 64 KiB blocks. A 200 GiB file would have
    // 3276800, so the length doubles once to 128 KiB, giving 1638400. Doubling stops once the
    // length reaches kChunkMax, even if the count is still above the limit.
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
    // A null m_blockSha means no block is open, so a chunk that ends exactly on a block's end gets
    // no extra digest of nothing from EndChunk.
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
        // Not past the end of the block: with 65536-byte blocks, 10000 bytes from chunkAt 60000 go
        // 5536 into the open block, which ends, and 4464 into a new one.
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
        // Read before Next, which moves the count on: it is the offset of these bytes in the chunk
        // and, with taken added, the length of a chunk that ends here.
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

namespace {

// A file cut on two threads: the reading thread reads blocks into a ring of slots and finds
// the boundaries in each, a second one works out the chunks' SHA-256 over the same slots,
// so the two costs overlap instead of adding up.
class SplitCut {
public:
    SplitCut()
    {
        for (Slot& slot : m_slots)
            slot.bytes = std::make_unique<unsigned char[]>(kSlotSize);
        m_thread = std::thread([this] { Run(); });
    }
    ~SplitCut() { End(); }
    SplitCut(const SplitCut&) = delete;
    SplitCut& operator=(const SplitCut&) = delete;

    // Reads the whole file; false when `stop` was set between reads.
    bool Read(platform::InputFile& file, const std::atomic<bool>* stop)
    {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_freed.wait(lock, [this] { return m_filled < kSlots; });
                // The first slot past those handed over. Run moves m_first up and m_filled down
                // together, so this stays the same slot while it is filled outside the lock: 3 + 2
                // and, one digested slot later, 0 + 1 both give slot 1.
                slot = &m_slots[(m_first + m_filled) % kSlots];
            }
            const std::int64_t n = file.Read(slot->bytes.get(), kSlotSize);
            if (n <= 0)
                return true;
            if (stop && stop->load())
                return false;
            slot->size = static_cast<std::size_t>(n);
            slot->cuts.clear();
            for (std::size_t at = 0; at < slot->size;) {
                bool cut = false;
                at += m_cutter.Next(slot->bytes.get() + at, slot->size - at, cut);
                if (cut)
                    slot->cuts.push_back(at);
            }
            {
                std::lock_guard lock(m_mutex);
                ++m_filled;
            }
            m_ready.notify_one();
        }
    }

    // Waits for the slots handed over; the chunks in file order.
    std::vector<ChunkEntry> Finish()
    {
        End();
        // Run has ended and been joined, so its members can be read here without the lock.
        if (m_length > 0)
            m_chunks.push_back(Entry());
        return std::move(m_chunks);
    }

private:
    static constexpr std::size_t kSlots = 4;
    static constexpr std::size_t kSlotSize = 1024 * 1024;
    struct Slot {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
        std::vector<std::size_t> cuts; // where chunks end within the slot
    };

    void End()
    {
        {
            // Set under the lock, or Run could test its condition just before and then sleep
            // through the notification. Finish and the destructor both come here, hence the
            // joinable test.
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_ready.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Run()
    {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_filled > 0 || m_ending; });
                // The end is taken only with no slot left, so whatever was handed over is still
                // hashed, also when a stopped Read leads to the destructor.
                if (m_filled == 0)
                    return;
                slot = &m_slots[m_first];
            }
            std::size_t from = 0;
            // With cuts at 300000 and 900000 in a full slot, the first 300000 bytes finish the
            // chunk left open by earlier slots, the next 600000 are a chunk of their own, and the
            // last 148576 open another that goes on in the next slot.
            for (const std::size_t cut : slot->cuts) {
                m_sha->Update(slot->bytes.get() + from, cut - from);
                m_length += static_cast<std::uint32_t>(cut - from);
                m_chunks.push_back(Entry());
                m_sha = std::make_unique<Sha256>();
                m_length = 0;
                from = cut;
            }
            m_sha->Update(slot->bytes.get() + from, slot->size - from);
            m_length += static_cast<std::uint32_t>(slot->size - from);
            {
                // Only now may Read fill this slot again; it could be hashed without the lock
                // because it still counted in m_filled.
                std::lock_guard lock(m_mutex);
                m_first = (m_first + 1) % kSlots;
                --m_filled;
            }
            m_freed.notify_one();
        }
    }

    ChunkEntry Entry() const
    {
        ChunkEntry entry;
        entry.length = m_length;
        entry.sha256 = m_sha->Digest();
        return entry;
    }

    ChunkCutter m_cutter; // the reading thread's
    std::array<Slot, kSlots> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_freed;
    std::size_t m_first = 0, m_filled = 0; // the slots handed over, oldest first
    bool m_ending = false;
    // The hashing thread's until it ends.
    std::unique_ptr<Sha256> m_sha = std::make_unique<Sha256>();
    std::uint32_t m_length = 0;
    std::vector<ChunkEntry> m_chunks;
    std::thread m_thread;
};

} // namespace

std::optional<std::vector<ChunkEntry>> CutFileChunks(const QString& path, const std::atomic<bool>* stop,
                                                     std::uint32_t blockLength)
{
    if (blockLength == 0) { // the launcher's cut of an old copy: the digests beside the cut
        auto file = platform::InputFile::Open(path.toStdU16String());
        if (!file)
            return std::nullopt;
        SplitCut cut;
        if (!cut.Read(*file, stop))
            return std::nullopt;
        return cut.Finish();
    }
    ChunkHasher hasher(blockLength);
    if (!ReadFileBlocks(path, stop, [&](const unsigned char* data, std::size_t size) { hasher.Update(data, size); }))
        return std::nullopt;
    return hasher.Finish();
}
