#include "update/ChunkCutter.h"

#include <algorithm>
#include <array>

namespace {

// 256 fixed pseudo-random words (splitmix64 from a fixed seed).
constexpr std::array<std::uint64_t, 256> MakeGear()
{
    std::array<std::uint64_t, 256> gear{};
    std::uint64_t state = 0x6c61756e63686572ULL;
    for (std::uint64_t& g : gear) {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        g = z ^ (z >> 31);
    }
    return gear;
}

constexpr std::array<std::uint64_t, 256> kGear = MakeGear();

// The hash's top bits see all of the last 64 bytes. Before 768 KiB a cut needs 21 zero bits
// (rarer), after it 19 (more often), so lengths gather near 1 MiB on average (normalised
// chunking of level 1: level 2 gathers them closer, but after an edit takes more chunks to
// meet the old boundaries again).
constexpr std::uint32_t kChunkNormal = 768 * 1024;
constexpr std::uint64_t kMaskBefore = ~std::uint64_t(0) << (64 - 21);
constexpr std::uint64_t kMaskAfter = ~std::uint64_t(0) << (64 - 19);

} // namespace

std::size_t ChunkCutter::Next(const unsigned char* data, std::size_t size, bool& cut)
{
    cut = false;
    std::size_t i = 0;
    // No boundary falls within the minimum length: those bytes are not even hashed.
    if (m_length < kChunkMin) {
        i = std::min<std::size_t>(kChunkMin - m_length, size);
        m_length += std::uint32_t(i);
    }
    std::uint64_t hash = m_hash;
    const auto end = [&](std::size_t taken) {
        cut = true;
        m_length = 0;
        m_hash = 0;
        return taken;
    };
    // Hashes up to the given length of the chunk; true at a cut (i is then past it).
    const auto scan = [&](std::uint32_t limit, std::uint64_t mask) {
        const std::size_t from = i;
        const std::size_t stop = i + std::min<std::size_t>(size - i, limit - m_length);
        for (; i < stop; ++i) {
            hash = (hash << 1) + kGear[data[i]];
            if (!(hash & mask)) {
                ++i;
                return true;
            }
        }
        m_length += std::uint32_t(stop - from);
        return false;
    };
    if (m_length < kChunkNormal && scan(kChunkNormal, kMaskBefore))
        return end(i);
    if (m_length >= kChunkNormal && (scan(kChunkMax, kMaskAfter) || m_length == kChunkMax))
        return end(i);
    m_hash = hash;
    return i;
}
