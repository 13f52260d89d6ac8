/*
 * Judges an update list and says why it may or may not be used. CheckList runs its tests in a
 * fixed order and the first that fails names the verdict; on the way it calls ReadListVersion,
 * which hands the two root.config attributes to the strict parsers. Nothing is kept between calls:
 * the highest serial and the time are passed in, and recording an accepted serial is left to the
 * caller.
 */
#include "update/ListCheck.h"

#include <boost/property_tree/ptree.hpp>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimeZone>

#include "util/Ed25519.h"
#include "util/XmlFile.h"

bool ParseListSerial(const QString& text, std::uint64_t& serial)
{
    // Digits only: no sign, no blanks, which the number conversion would let through.
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // Twenty digits can still overflow: 18446744073709551615 is the largest value that fits, while
    // 18446744073709551616 gets through the checks above and fails here. serial is left untouched
    // on every failure.
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok)
        return false;
    serial = value;
    return true;
}

bool ParseListExpires(const QString& text, QDateTime& expires)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The form lets through numbers that no calendar or clock has, such as 2025-02-30 or 24:00:00;
    // they are refused here, before expires is written.
    if (!date.isValid() || !time.isValid())
        return false;
    expires = QDateTime(date, time, QTimeZone::utc());
    return true;
}

std::optional<ListVersion> ReadListVersion(const QByteArray& listBytes)
{
    boost::property_tree::wptree tree;
    if (!ReadXmlText(listBytes, tree))
        return std::nullopt;
    const auto config = tree.get_child_optional(L"root.config");
    if (!config)
        return std::nullopt;
    ListVersion version;
    // An absent attribute keeps its default, but one that is present and malformed refuses the
    // list, so a slip in typing cannot pass as serial 0 or as no expiry.
    if (auto serial = config->get_optional<std::wstring>(L"<xmlattr>.serial")) {
        if (!ParseListSerial(FromWide(*serial), version.serial))
            return std::nullopt;
    }
    if (auto expires = config->get_optional<std::wstring>(L"<xmlattr>.expires")) {
        QDateTime when;
        if (!ParseListExpires(FromWide(*expires), when))
            return std::nullopt;
        version.expires = when;
    }
    return version;
}

ListVerdict CheckList(const QByteArray& listBytes, const std::optional<QByteArray>& signatureFile,
                      const QByteArray& publicKey, std::uint64_t lastSerial, const QDateTime& now)
{
    ListVerdict verdict;
    verdict.lastSerial = lastSerial;
    if (publicKey.isEmpty())
        return verdict;
    // Fills in the shared verdict, so what was set before a test failed goes back with the reason.
    auto ends = [&](ListVerdict::Reason reason) {
        verdict.reason = reason;
        return verdict;
    };
    if (!signatureFile)
        return ends(ListVerdict::NoSignature);
    const auto signature = DecodeEd25519Signature(*signatureFile);
    if (!signature)
        return ends(ListVerdict::BadSignatureFile);
    if (!VerifyEd25519(listBytes, *signature, publicKey))
        return ends(ListVerdict::BadSignature);
    // Only what the signature covers is read from here on.
    const auto version = ReadListVersion(listBytes);
    if (!version)
        return ends(ListVerdict::BadVersion);
    // Stored before the serial and expiry tests, because Describe prints these values for a list
    // they refuse.
    verdict.version = *version;
    // An equal serial passes, so the list accepted last can be checked again. With 7 recorded, 7
    // and 8 pass; 6 fails, and so does a list without a serial, which counts as 0.
    if (version->serial < lastSerial)
        return ends(ListVerdict::OlderSerial);
    // The moment of expiry itself still passes.
    if (version->expires && now > *version->expires)
        return ends(ListVerdict::Expired);
    return ends(ListVerdict::Accepted);
}

QString ListVerdict::Describe() const
{
    switch (reason) {
    case Unsigned:
        return QStringLiteral("the update list is not signed (game.xml names no UpdatePublicKey)");
    case Accepted:
        return QStringLiteral("signature good, serial %1").arg(version.serial);
    case NoSignature:
        return QStringLiteral("no signature: the .sig file is missing or could not be read");
    case BadSignatureFile:
        return QStringLiteral("the .sig file holds no Ed25519 signature (64 bytes, raw or base64)");
    case BadSignature:
        return QStringLiteral("the signature does not verify with the public key");
    case BadVersion:
        return QStringLiteral("malformed serial or expires on root.config");
    case OlderSerial:
        return QStringLiteral("serial %1 is below %2, the highest accepted: an old list").arg(version.serial).arg(lastSerial);
    // CheckList gives this reason only when expires is set, which the dereference below relies on.
    case Expired:
        return QStringLiteral("expired at %1")
            .arg(version.expires->toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    }
    return QString();
}

QString SignatureUrl(const QString& listUrl) { return listUrl + QStringLiteral(".sig"); }

QString ListCheckFailedText(const QString& listUrl)
{
    // Only the part after the last slash is shown; without a slash lastIndexOf gives -1, and the
    // whole address is.
    return QCoreApplication::translate("ListCheck", "更新列表校验失败! \nFile: %1")
        .arg(listUrl.mid(listUrl.lastIndexOf(QLatin1Char('/')) + 1));
}
