#pragma once
// Ed25519 signatures checked with OpenSSL, and the key and signature texts the launcher
// accepts: a public key as the base64 text of its raw 32 bytes, a signature as its raw
// 64 bytes or their base64 text.

#include <optional>

#include <QByteArray>
#include <QString>

constexpr int kEd25519PublicKeyBytes = 32;
constexpr int kEd25519SignatureBytes = 64;

// The raw key from its base64 text, blanks around it allowed. An empty (or all-blank) text
// gives an empty key: no key. Anything that is not strict base64 of exactly 32 bytes gives
// nothing.
std::optional<QByteArray> DecodeEd25519PublicKey(const QString& text);

// The 64 signature bytes of a signature file: the raw bytes, or their base64 text with
// blanks and line ends around it. Nothing for any other content.
std::optional<QByteArray> DecodeEd25519Signature(const QByteArray& file);

// True when signature (64 bytes) is publicKey's (32 bytes) signature of message's exact bytes.
bool VerifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
