#pragma once
// An Ed25519 private key from OpenSSL: made anew or read from PKCS#8 PEM (as
// `openssl genpkey -algorithm ed25519` writes it), written back as PKCS#8 PEM, and used to
// sign. For the operator's publishing tool; the launcher itself only verifies.

#include <memory>
#include <optional>

#include <QByteArray>

class Ed25519Key {
public:
    static std::optional<Ed25519Key> Generate();
    // Nothing when the text is not the PEM of an Ed25519 private key.
    static std::optional<Ed25519Key> FromPem(const QByteArray& pem);

    Ed25519Key(Ed25519Key&&) noexcept;
    Ed25519Key& operator=(Ed25519Key&&) noexcept;
    ~Ed25519Key();

    QByteArray ToPem() const;       // PKCS#8, unencrypted
    QByteArray PublicKey() const;   // the raw 32 bytes
    QByteArray Sign(const QByteArray& message) const; // 64 bytes; empty on failure

private:
    struct Impl;
    explicit Ed25519Key(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
