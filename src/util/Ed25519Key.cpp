/*
 * Keeps an OpenSSL private key behind a pointer, so the header needs no OpenSSL types. Generate
 * and FromPem hand out an object only once its Impl holds a key, and the export and signing
 * methods use that key without testing it. Moving empties the source's pointer, so a moved-from
 * object may only be assigned to or destroyed.
 */
#include "util/Ed25519Key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "util/Ed25519.h"

// Owns the key, so a copied Impl would free it twice. EVP_PKEY_free accepts null, which lets the
// factories drop an Impl that never got a key.
struct Ed25519Key::Impl {
    EVP_PKEY* key = nullptr;
    ~Impl() { EVP_PKEY_free(key); }
};

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

} // namespace

Ed25519Key::Ed25519Key(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it.
Ed25519Key::Ed25519Key(Ed25519Key&&) noexcept = default;
Ed25519Key& Ed25519Key::operator=(Ed25519Key&&) noexcept = default;
Ed25519Key::~Ed25519Key() = default;

std::optional<Ed25519Key> Ed25519Key::Generate()
{
    auto impl = std::make_unique<Impl>();
    impl->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!impl->key)
        return std::nullopt;
    return Ed25519Key(std::move(impl));
}

std::optional<Ed25519Key> Ed25519Key::FromPem(const QByteArray& pem)
{
    // The BIO reads pem's bytes in place, so pem must outlive it.
    const Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    // The PEM reader also accepts other kinds of key, such as RSA, hence the type test.
    if (!impl->key || EVP_PKEY_get_base_id(impl->key) != EVP_PKEY_ED25519)
        return std::nullopt;
    return Ed25519Key(std::move(impl));
}

QByteArray Ed25519Key::ToPem() const
{
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), m_impl->key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QByteArray();
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // data points into memory owned by bio, so the bytes are copied out before bio is freed.
    return QByteArray(data, static_cast<qsizetype>(size));
}

QByteArray Ed25519Key::PublicKey() const
{
    QByteArray raw(kEd25519PublicKeyBytes, '\0');
    size_t size = static_cast<size_t>(raw.size());
    // size goes in as the buffer's capacity and comes back as the number of bytes written.
    if (EVP_PKEY_get_raw_public_key(m_impl->key, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 ||
        size != static_cast<size_t>(kEd25519PublicKeyBytes))
        return QByteArray();
    return raw;
}

QByteArray Ed25519Key::Sign(const QByteArray& message) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    QByteArray signature(kEd25519SignatureBytes, '\0');
    size_t size = static_cast<size_t>(signature.size());
    // A null ctx stops the chain at its first test, and the free below accepts null too. Signing
    // takes the whole message in one call, as Ed25519 has no piecewise form here.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_impl->key) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                   reinterpret_cast<const unsigned char*>(message.constData()),
                                   static_cast<size_t>(message.size())) == 1 &&
                    size == static_cast<size_t>(kEd25519SignatureBytes);
    EVP_MD_CTX_free(ctx);
    return ok ? signature : QByteArray();
}
