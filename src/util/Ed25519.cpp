/*
 * Decodes keys and signatures from their text forms and verifies signatures through OpenSSL's EVP
 * interface. Both decoders share a base64 helper that also enforces the length, so what they
 * return has the size the verifier demands, except for the empty key. The verifier tests both
 * sizes again and answers false for OpenSSL errors as well as for a wrong signature.
 */
#include "util/Ed25519.h"

#include <memory>

#include <openssl/evp.h>

namespace {

// Strict base64 of exactly `bytes` bytes, blanks and line ends around it allowed.
std::optional<QByteArray> DecodeBase64(const QByteArray& text, int bytes)
{
    // Without the abort flag Qt skips characters outside the alphabet, and damaged text could
    // still decode.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != bytes)
        return std::nullopt;
    return decoded.decoded;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

std::optional<QByteArray> DecodeEd25519PublicKey(const QString& text)
{
    // Characters outside Latin-1 become '?', which strict base64 refuses.
    const QByteArray trimmed = text.trimmed().toLatin1();
    // An empty key is a value, not a failure, so callers can tell "no key" from a malformed one;
    // VerifyEd25519 refuses it by its size.
    if (trimmed.isEmpty())
        return QByteArray();
    return DecodeBase64(trimmed, kEd25519PublicKeyBytes);
}

std::optional<QByteArray> DecodeEd25519Signature(const QByteArray& file)
{
    // This test comes before any trimming, because a raw signature may begin or end with a byte
    // such as 0x20 that trimmed() would remove.
    if (file.size() == kEd25519SignatureBytes)
        return file; // raw, as `openssl pkeyutl -sign -rawin` writes it; base64 text is longer
    return DecodeBase64(file, kEd25519SignatureBytes);
}

bool VerifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    if (signature.size() != kEd25519SignatureBytes || publicKey.size() != kEd25519PublicKeyBytes)
        return false;
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        static_cast<size_t>(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument must be null for Ed25519, which does its own hashing.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // The result can be negative on an error, so only a comparison with 1 may count as success.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}
