#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "update/ListCheck.h"
#include "util/Ed25519.h"
#include "util/Ed25519Key.h"

namespace {

QByteArray List(const char* configAttributes)
{
    return QByteArray(R"(<?xml version="1.0" encoding="utf-8"?>
<root><config url="http://h/" ver="1" addtionalParams="" )") +
           configAttributes + R"(/><client><res file="c.exe" size="1" md5="m" savePath="/x/"/></client></root>
)";
}

QDateTime Utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }

struct Keys {
    Ed25519Key signer = *Ed25519Key::Generate();
    Ed25519Key other = *Ed25519Key::Generate();
};

} // namespace

TEST(ListCheck, VerdictForEachWayAListCanBeWrong)
{
    Keys keys;
    const QByteArray key = keys.signer.PublicKey();
    const QDateTime now = Utc("2026-06-01T12:00:00Z");
    const QByteArray good = List(R"(serial="7" expires="2026-06-01T12:00:00Z")");
    QByteArray changed = good;
    changed[changed.indexOf("ver=\"1\"") + 5] = '2';

    struct Case {
        const char* what;
        QByteArray list;
        std::optional<QByteArray> signature; // of `list` unless set
        std::uint64_t lastSerial;
        ListVerdict::Reason reason;
    } cases[] = {
        {"signed, serial above the last", good, std::nullopt, 6, ListVerdict::Accepted},
        {"equal serial, expiring this very second", good, std::nullopt, 7, ListVerdict::Accepted},
        {"no serial counts as 0", List(""), std::nullopt, 0, ListVerdict::Accepted},
        {"one byte changed", changed, keys.signer.Sign(good), 0, ListVerdict::BadSignature},
        {"signed by another key", good, keys.other.Sign(good), 0, ListVerdict::BadSignature},
        {"empty signature file", good, QByteArray(), 0, ListVerdict::BadSignatureFile},
        {"signature cut short", good, keys.signer.Sign(good).left(63), 0, ListVerdict::BadSignatureFile},
        {"lower serial: replayed", good, std::nullopt, 8, ListVerdict::OlderSerial},
        {"no serial after a signed one", List(""), std::nullopt, 1, ListVerdict::OlderSerial},
        {"past its expiry", List(R"(expires="2026-06-01T11:59:59Z")"), std::nullopt, 0, ListVerdict::Expired},
        {"malformed serial, signed", List(R"(serial="-1")"), std::nullopt, 0, ListVerdict::BadVersion},
        {"signed but not a list", QByteArray("<root/>"), std::nullopt, 0, ListVerdict::BadVersion},
    };
    for (const Case& c : cases) {
        const QByteArray signature = c.signature ? *c.signature : keys.signer.Sign(c.list);
        const ListVerdict v = CheckList(c.list, signature, key, c.lastSerial, now);
        EXPECT_EQ(v.reason, c.reason) << c.what << ": " << v.Describe().toStdString();
        EXPECT_EQ(v.Proceeds(), c.reason == ListVerdict::Accepted) << c.what;
    }

    EXPECT_EQ(CheckList(good, std::nullopt, key, 0, now).reason, ListVerdict::NoSignature);
    const QByteArray expired = List(R"(serial="3" expires="2026-06-01T11:59:59Z")");
    EXPECT_EQ(CheckList(expired, keys.signer.Sign(expired), key, 0, now).Describe(), "expired at 2026-06-01T11:59:59Z");
    EXPECT_EQ(CheckList(good, keys.signer.Sign(good), key, 9, now).Describe(),
              "serial 7 is below 9, the highest accepted: an old list");
    // Without a key nothing is looked at: no signature, a replayed serial, long expired.
    const ListVerdict unsigned_ = CheckList(List(R"(serial="x" expires="1999")"), std::nullopt, QByteArray(), 99, now);
    EXPECT_EQ(unsigned_.reason, ListVerdict::Unsigned);
    EXPECT_TRUE(unsigned_.Proceeds());
}

TEST(ListCheck, SignatureFileRawOrBase64)
{
    Keys keys;
    const QByteArray list = List(R"(serial="1")");
    const QByteArray raw = keys.signer.Sign(list);
    ASSERT_EQ(raw.size(), 64);
    const QByteArray b64 = raw.toBase64();
    struct Case {
        QByteArray file;
        bool decodes;
    } cases[] = {
        {raw, true},
        {b64, true},
        {b64 + "\n", true},
        {"  " + b64 + " \r\n", true},
        {b64 + "\n\n", true},
        {b64.left(b64.size() - 2), true},          // padding left out, as some tools write it
        {b64.left(b64.size() - 3), false},         // a character short
        {b64.left(40) + " " + b64.mid(40), false}, // a blank inside
        {QByteArray(b64).replace(10, 1, "*"), false},
        {raw.toBase64(QByteArray::Base64UrlEncoding).replace('+', '-').replace('/', '_') + "!", false},
        {raw + "\n", false}, // 65 bytes are neither form
    };
    for (const Case& c : cases) {
        const auto decoded = DecodeEd25519Signature(c.file);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.file.toStdString();
        if (decoded && c.decodes) {
            EXPECT_EQ(CheckList(list, c.file, keys.signer.PublicKey(), 0, QDateTime::currentDateTimeUtc()).reason,
                      ListVerdict::Accepted);
        }
    }
}

TEST(ListCheck, SerialAndExpiresForms)
{
    struct SerialCase {
        const char* text;
        bool ok;
        std::uint64_t value;
    } serials[] = {
        {"0", true, 0},          {"42", true, 42},    {"18446744073709551615", true, UINT64_MAX},
        {"007", true, 7},        {"", false, 0},      {"18446744073709551616", false, 0},
        {"+1", false, 0},        {"-1", false, 0},    {" 1", false, 0},
        {"1 ", false, 0},        {"0x10", false, 0},  {"1e3", false, 0},
        {"١٢", false, 0}, // Arabic-Indic digits
    };
    for (const auto& c : serials) {
        std::uint64_t value = 12345;
        EXPECT_EQ(ParseListSerial(QString::fromUtf8(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }

    struct ExpiresCase {
        const char* text;
        bool ok;
    } expires[] = {
        {"2026-12-31T23:59:59Z", true}, {"2028-02-29T00:00:00Z", true},
        {"2026-02-29T00:00:00Z", false}, // no such day
        {"2026-12-31T24:00:00Z", false}, {"2026-12-31T23:59:59", false},
        {"2026-12-31T23:59:59+08:00", false}, {"2026-12-31 23:59:59Z", false},
        {"2026-12-31T23:59:59.5Z", false}, {"2026-12-31", false},
        {"2026-12-31t23:59:59z", false}, {"", false},
    };
    for (const auto& c : expires) {
        QDateTime when;
        EXPECT_EQ(ParseListExpires(QString::fromLatin1(c.text), when), c.ok) << c.text;
    }
    QDateTime when;
    ASSERT_TRUE(ParseListExpires("2026-12-31T23:59:59Z", when));
    EXPECT_EQ(when.offsetFromUtc(), 0);
    EXPECT_EQ(when.toSecsSinceEpoch(), 1798761599);
}

TEST(ListCheck, RefusalTextNamesTheListFile)
{
    EXPECT_EQ(ListCheckFailedText("http://h:1/g/list.xml"), QString::fromUtf8("更新列表校验失败! \nFile: list.xml"));
}

// ".sig" ends the path: a download drops the query, so after the query it would fetch the
// list itself as its signature.
TEST(ListCheck, SignatureAddressEndsThePath)
{
    const struct {
        const char* list;
        const char* sig;
    } cases[] = {
        {"http://h/g/list.xml", "http://h/g/list.xml.sig"},
        {"http://h/g/list.xml?x=1", "http://h/g/list.xml.sig?x=1"},
        {"http://h/g/list.xml#top", "http://h/g/list.xml.sig#top"},
        {"http://h/g/list.xml?v=2#a?b", "http://h/g/list.xml.sig?v=2#a?b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignatureUrl(c.list), c.sig) << c.list;
}

TEST(Ed25519, PublicKeyText)
{
    const QByteArray raw(32, '\x5a');
    struct Case {
        QString text;
        bool ok;
        int bytes;
    } cases[] = {
        {QString::fromLatin1(raw.toBase64()), true, 32},
        {" \n\t" + QString::fromLatin1(raw.toBase64()) + "\n ", true, 32},
        {"", true, 0},
        {"   ", true, 0},
        {QString::fromLatin1(QByteArray(31, 'a').toBase64()), false, 0},
        {QString::fromLatin1(QByteArray(33, 'a').toBase64()), false, 0},
        {QString::fromLatin1(raw.toBase64()).left(43), true, 32}, // padding left out
        {QString::fromLatin1(raw.toBase64()).left(42), false, 0},
        {QString::fromLatin1(raw.toHex()), false, 0},
        {QString::fromLatin1(raw.toBase64()).replace(0, 1, QString::fromUtf8("é")), false, 0},
    };
    for (const Case& c : cases) {
        const auto key = DecodeEd25519PublicKey(c.text);
        EXPECT_EQ(key.has_value(), c.ok) << c.text.toStdString();
        if (key) {
            EXPECT_EQ(key->size(), c.bytes) << c.text.toStdString();
        }
    }
}

TEST(Ed25519, KeyRoundTripsThroughPemAndAgreesWithOpenSslText)
{
    // An RFC 8032 test key (section 7.1, test 1) as `openssl genpkey` writes it.
    const QByteArray pem = "-----BEGIN PRIVATE KEY-----\n"
                           "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
                           "-----END PRIVATE KEY-----\n";
    const auto key = Ed25519Key::FromPem(pem);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->PublicKey().toHex(), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    EXPECT_EQ(key->Sign(QByteArray()).toHex(),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_EQ(key->ToPem(), pem);
    EXPECT_FALSE(Ed25519Key::FromPem("not a key"));
    EXPECT_TRUE(VerifyEd25519(QByteArray(), key->Sign(QByteArray()), key->PublicKey()));
    EXPECT_FALSE(VerifyEd25519(QByteArray(), key->Sign(QByteArray()), QByteArray(32, '\0')));
}
