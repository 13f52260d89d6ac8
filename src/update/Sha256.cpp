/*
 * Computes SHA-256 through OpenSSL's EVP interface, over bytes fed to the class or, through
 * FileDigests, over a file. The constructor opens the computation, Update extends it, and
 * HexDigest or Digest closes it, so call just one of those two, once, with no Update afterwards.
 */
#include "update/Sha256.h"

#include <openssl/evp.h>

#include "update/FileDigests.h"

struct Sha256::Ctx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // EVP_MD_CTX_free accepts null, so a failed allocation needs no check here.
    ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : m_ctx(new Ctx)
{
    // Only a failed allocation makes these fail; the digest then never matches.
    if (m_ctx->ctx)
        EVP_DigestInit_ex(m_ctx->ctx, EVP_sha256(), nullptr);
}

// Defined here because unique_ptr needs the complete Ctx to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size)
{
    if (m_ctx->ctx)
        EVP_DigestUpdate(m_ctx->ctx, data, size);
}

QString Sha256::HexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_ctx->ctx || EVP_DigestFinal_ex(m_ctx->ctx, digest, &length) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

std::array<unsigned char, 32> Sha256::Digest()
{
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (m_ctx->ctx)
        EVP_DigestFinal_ex(m_ctx->ctx, digest.data(), &length);
    return digest;
}

namespace {

QString FileSHA256(const QString& path, const std::atomic<bool>* stop)
{
    // The two flags ask for the SHA-256 without the MD5.
    const auto digests = FileDigests::OfFile(path, false, true, stop);
    return digests ? digests->sha256 : QString();
}

} // namespace

QString GetFileSHA256(const QString& path, const std::atomic<bool>& stop) { return FileSHA256(path, &stop); }

QString GetFileSHA256(const QString& path) { return FileSHA256(path, nullptr); }

bool IsSha256Text(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        // Upper-case A to F is refused: HexDigest writes lower case, so digests can be compared as
        // plain text.
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}
