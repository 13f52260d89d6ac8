#pragma once
// SHA-256 digests from OpenSSL, as 64 lower-case hex digits (the form of the update list's
// `sha256` attribute).

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include <QString>

// One running SHA-256: feed bytes in any pieces, then HexDigest once.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, std::size_t size);
    QString HexDigest(); // ends the computation
    // The 32 bytes; ends the computation. All zero only when OpenSSL failed.
    std::array<unsigned char, 32> Digest();

private:
    struct Ctx;
    std::unique_ptr<Ctx> m_ctx;
};

// The file's digest; the empty text when it cannot be opened (missing, a folder, not
// readable) or as soon as `stop` is set.
QString GetFileSHA256(const QString& path, const std::atomic<bool>& stop);
QString GetFileSHA256(const QString& path);

// True for exactly 64 lower-case hexadecimal digits.
bool IsSha256Text(const QString& text);
