#pragma once
// One running MD5 computation (RFC 1321). Feed bytes with Update in any pieces, then call
// Final once; after that only Digest and HexDigest may be called. A plain value, one per
// digest; not shared between threads.

#include <cstddef>
#include <cstdint>
#include <string>

class CMD5 {
public:
    CMD5();

    void Update(const void* data, std::size_t size);
    void Final();

    const unsigned char* Digest() const { return m_digest; } // 16 bytes, valid after Final
    std::string HexDigest() const;                           // 32 lower-case hex digits

private:
    void Transform(const unsigned char* blocks, std::size_t count);

    std::uint32_t m_state[4];
    std::uint32_t m_count[2]; // bits processed, low word first
    unsigned char m_buffer[64];
    unsigned char m_digest[16];
    static const unsigned char PADDING[64];
};
