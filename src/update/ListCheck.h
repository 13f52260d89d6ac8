#pragma once
// The check of a signed update list, made before the list is read: the signature of its
// exact bytes, then its serial against the highest accepted so far and its expiry. Without
// a key the list is taken as it is and none of this is read.

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The versioning attributes of root.config: `serial` (decimal digits, unsigned 64-bit; 0
// when absent) and `expires` (UTC, YYYY-MM-DDTHH:MM:SSZ; none when absent).
struct ListVersion {
    std::uint64_t serial = 0;
    std::optional<QDateTime> expires;
};

bool ParseListSerial(const QString& text, std::uint64_t& serial);
bool ParseListExpires(const QString& text, QDateTime& expires);

// Nothing when the list does not parse, has no root.config, or either attribute is malformed.
std::optional<ListVersion> ReadListVersion(const QByteArray& listBytes);

struct ListVerdict {
    enum Reason {
        Unsigned,         // no key: the list is taken as it is
        Accepted,         // signed, current and not expired
        NoSignature,      // the signature file is missing or could not be read
        BadSignatureFile, // it holds no 64-byte signature (raw or base64)
        BadSignature,     // the signature does not verify with the key
        BadVersion,       // serial or expires malformed, or no config to read them from
        OlderSerial,      // a serial below the highest accepted: an old list replayed
        Expired,          // past its expires
    };
    Reason reason = Unsigned;
    ListVersion version;          // what the list says (read for Accepted, OlderSerial, Expired)
    std::uint64_t lastSerial = 0; // the highest accepted before

    bool Proceeds() const { return reason == Unsigned || reason == Accepted; }
    // One line saying what was found, for the trace and the operator's tool.
    QString Describe() const;
};

// The most a signature file may hold: 64 raw bytes, or their base64 text with some blanks.
constexpr qint64 kMaxSignatureFileBytes = 4096;

// signatureFile: the content of <list address>.sig, nothing when it could not be fetched.
// publicKey: the raw 32-byte key, empty for none. now: the current UTC time.
ListVerdict CheckList(const QByteArray& listBytes, const std::optional<QByteArray>& signatureFile,
                      const QByteArray& publicKey, std::uint64_t lastSerial, const QDateTime& now);

// The address of a list's signature: the list's own address with ".sig" at the end of its
// path, before any query or fragment ("list.xml?v=2" gives "list.xml.sig?v=2").
QString SignatureUrl(const QString& listUrl);

// The refusal box's text for the list at this address.
QString ListCheckFailedText(const QString& listUrl);
