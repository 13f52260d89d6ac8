/*
 * Computes an MD5 digest over input that arrives in pieces of any size. Update counts the input
 * bits in m_count, hands whole 64-byte blocks to Transform and keeps the remainder in m_buffer.
 * Transform folds blocks into the four words of m_state. Final pads through Update itself, so that
 * the last block is complete, then writes m_state out as m_digest, which HexDigest reads.
 */
#include "update/CMD5.h"

#include <algorithm>
#include <cstring>

namespace {

inline std::uint32_t Load32(const unsigned char* p)
{
    // Byte-wise so it holds on any byte order; compilers turn it into one load.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The inverse of Load32, low byte first on any machine: 0x67452301 is stored as 01 23 45 67.
inline void Store32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// s must be 1 to 31, since a shift by 32 is undefined; the rounds use 4 to 23.
inline std::uint32_t Rotl(std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// The four round steps. F and G are written in the forms with the shortest dependency
// chain on b: F selects with one AND, G adds its two disjoint halves instead of ORing them.
#define MD5_FF(a, b, c, d, x, s, k) a = b + Rotl(a + (x) + (k) + ((((c) ^ (d)) & (b)) ^ (d)), s)
#define MD5_GG(a, b, c, d, x, s, k) a = b + Rotl(a + (x) + (k) + ((c) & ~(d)) + ((b) & (d)), s)
#define MD5_HH(a, b, c, d, x, s, k) a = b + Rotl(a + (x) + (k) + ((b) ^ (c) ^ (d)), s)
#define MD5_II(a, b, c, d, x, s, k) a = b + Rotl(a + (x) + (k) + ((c) ^ ((b) | ~(d))), s)

} // namespace

// The bytes after 0x80 are zero. 64 bytes cover the longest padding Final asks for.
const unsigned char CMD5::PADDING[64] = {0x80};

CMD5::CMD5()
    : m_state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, m_count{0, 0}, m_buffer{}, m_digest{}
{
}

void CMD5::Update(const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    // Bytes waiting in m_buffer, derived from the bit count rather than kept in a field: after 100
    // bytes the count is 800, and 100 & 63 gives 36.
    std::size_t used = (m_count[0] >> 3) & 63;

    // Joined to 64 bits so that a carry out of the low word reaches the high one; the total wraps
    // modulo 2^64, as MD5 defines its length.
    const std::uint64_t bits = (static_cast<std::uint64_t>(m_count[1]) << 32 | m_count[0]) +
                               (static_cast<std::uint64_t>(size) << 3);
    m_count[0] = static_cast<std::uint32_t>(bits);
    m_count[1] = static_cast<std::uint32_t>(bits >> 32);

    // A partly filled buffer comes first, to keep the bytes in order. With 36 held and 50
    // arriving, 28 complete the block and 22 are left over; with only 10 arriving, 46 are held and
    // nothing is transformed yet.
    if (used) {
        const std::size_t take = std::min<std::size_t>(64 - used, size);
        std::memcpy(m_buffer + used, in, take);
        in += take;
        size -= take;
        used += take;
        if (used < 64)
            return;
        Transform(m_buffer, 1);
    }
    if (size >= 64) {
        // Whole blocks are read straight from the caller's memory, without passing through
        // m_buffer.
        Transform(in, size / 64);
        in += size & ~std::size_t{63};
        size &= 63;
    }
    // The buffer is empty by now, so the tail of at most 63 bytes goes to its start.
    if (size)
        std::memcpy(m_buffer, in, size);
}

void CMD5::Final()
{
    // The length is saved before padding, because the Update calls below add the padding to
    // m_count too.
    unsigned char length[8];
    Store32(length, m_count[0]);
    Store32(length + 4, m_count[1]);
    const std::size_t used = (m_count[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes, and by at least one byte so
    // that 0x80 is always added: 3 used gives 53, 55 gives 1, 56 gives 64.
    const std::size_t pad = used < 56 ? 56 - used : 120 - used;
    Update(PADDING, pad);
    Update(length, 8);
    for (int i = 0; i < 4; ++i)
        Store32(m_digest + 4 * i, m_state[i]);
}

std::string CMD5::HexDigest() const
{
    static const char digits[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        // The high half of each byte comes first, so 0xd4 becomes "d4".
        out[2 * i] = digits[m_digest[i] >> 4];
        out[2 * i + 1] = digits[m_digest[i] & 15];
    }
    return out;
}

void CMD5::Transform(const unsigned char* blocks, std::size_t count)
{
    // The state stays in locals across all the blocks and is stored once at the end; with a count
    // of 0 it is unchanged.
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (; count; --count, blocks += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = Load32(blocks + 4 * i);
        // The state before this block, added back after the four rounds.
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        // Each step overwrites its first argument, and the roles shift by one each time, so four
        // steps renew all four words. The order matters: each step uses the result of the one
        // before. This round takes the words in order.
        MD5_FF(a, b, c, d, x[0], 7, 0xd76aa478u);
        MD5_FF(d, a, b, c, x[1], 12, 0xe8c7b756u);
        MD5_FF(c, d, a, b, x[2], 17, 0x242070dbu);
        MD5_FF(b, c, d, a, x[3], 22, 0xc1bdceeeu);
        MD5_FF(a, b, c, d, x[4], 7, 0xf57c0fafu);
        MD5_FF(d, a, b, c, x[5], 12, 0x4787c62au);
        MD5_FF(c, d, a, b, x[6], 17, 0xa8304613u);
        MD5_FF(b, c, d, a, x[7], 22, 0xfd469501u);
        MD5_FF(a, b, c, d, x[8], 7, 0x698098d8u);
        MD5_FF(d, a, b, c, x[9], 12, 0x8b44f7afu);
        MD5_FF(c, d, a, b, x[10], 17, 0xffff5bb1u);
        MD5_FF(b, c, d, a, x[11], 22, 0x895cd7beu);
        MD5_FF(a, b, c, d, x[12], 7, 0x6b901122u);
        MD5_FF(d, a, b, c, x[13], 12, 0xfd987193u);
        MD5_FF(c, d, a, b, x[14], 17, 0xa679438eu);
        MD5_FF(b, c, d, a, x[15], 22, 0x49b40821u);

        // Step i of this round, from 0, takes word (5i + 1) mod 16: 1, 6, 11, 0.
        MD5_GG(a, b, c, d, x[1], 5, 0xf61e2562u);
        MD5_GG(d, a, b, c, x[6], 9, 0xc040b340u);
        MD5_GG(c, d, a, b, x[11], 14, 0x265e5a51u);
        MD5_GG(b, c, d, a, x[0], 20, 0xe9b6c7aau);
        MD5_GG(a, b, c, d, x[5], 5, 0xd62f105du);
        MD5_GG(d, a, b, c, x[10], 9, 0x02441453u);
        MD5_GG(c, d, a, b, x[15], 14, 0xd8a1e681u);
        MD5_GG(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
        MD5_GG(a, b, c, d, x[9], 5, 0x21e1cde6u);
        MD5_GG(d, a, b, c, x[14], 9, 0xc33707d6u);
        MD5_GG(c, d, a, b, x[3], 14, 0xf4d50d87u);
        MD5_GG(b, c, d, a, x[8], 20, 0x455a14edu);
        MD5_GG(a, b, c, d, x[13], 5, 0xa9e3e905u);
        MD5_GG(d, a, b, c, x[2], 9, 0xfcefa3f8u);
        MD5_GG(c, d, a, b, x[7], 14, 0x676f02d9u);
        MD5_GG(b, c, d, a, x[12], 20, 0x8d2a4c8au);

        // Here it is word (3i + 5) mod 16: 5, 8, 11, 14, 1.
        MD5_HH(a, b, c, d, x[5], 4, 0xfffa3942u);
        MD5_HH(d, a, b, c, x[8], 11, 0x8771f681u);
        MD5_HH(c, d, a, b, x[11], 16, 0x6d9d6122u);
        MD5_HH(b, c, d, a, x[14], 23, 0xfde5380cu);
        MD5_HH(a, b, c, d, x[1], 4, 0xa4beea44u);
        MD5_HH(d, a, b, c, x[4], 11, 0x4bdecfa9u);
        MD5_HH(c, d, a, b, x[7], 16, 0xf6bb4b60u);
        MD5_HH(b, c, d, a, x[10], 23, 0xbebfbc70u);
        MD5_HH(a, b, c, d, x[13], 4, 0x289b7ec6u);
        MD5_HH(d, a, b, c, x[0], 11, 0xeaa127fau);
        MD5_HH(c, d, a, b, x[3], 16, 0xd4ef3085u);
        MD5_HH(b, c, d, a, x[6], 23, 0x04881d05u);
        MD5_HH(a, b, c, d, x[9], 4, 0xd9d4d039u);
        MD5_HH(d, a, b, c, x[12], 11, 0xe6db99e5u);
        MD5_HH(c, d, a, b, x[15], 16, 0x1fa27cf8u);
        MD5_HH(b, c, d, a, x[2], 23, 0xc4ac5665u);

        // Here it is word 7i mod 16: 0, 7, 14, 5.
        MD5_II(a, b, c, d, x[0], 6, 0xf4292244u);
        MD5_II(d, a, b, c, x[7], 10, 0x432aff97u);
        MD5_II(c, d, a, b, x[14], 15, 0xab9423a7u);
        MD5_II(b, c, d, a, x[5], 21, 0xfc93a039u);
        MD5_II(a, b, c, d, x[12], 6, 0x655b59c3u);
        MD5_II(d, a, b, c, x[3], 10, 0x8f0ccc92u);
        MD5_II(c, d, a, b, x[10], 15, 0xffeff47du);
        MD5_II(b, c, d, a, x[1], 21, 0x85845dd1u);
        MD5_II(a, b, c, d, x[8], 6, 0x6fa87e4fu);
        MD5_II(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
        MD5_II(c, d, a, b, x[6], 15, 0xa3014314u);
        MD5_II(b, c, d, a, x[13], 21, 0x4e0811a1u);
        MD5_II(a, b, c, d, x[4], 6, 0xf7537e82u);
        MD5_II(d, a, b, c, x[11], 10, 0xbd3af235u);
        MD5_II(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
        MD5_II(b, c, d, a, x[9], 21, 0xeb86d391u);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    m_state[0] = a;
    m_state[1] = b;
    m_state[2] = c;
    m_state[3] = d;
}
