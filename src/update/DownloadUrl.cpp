/*
 * Turns a download address into the pieces of a GET request. ParseDownloadUrl cuts the address up
 * and undoes the percent escapes of login and path, EncodeRequestPath turns the decoded path into
 * escaped GBK bytes, and MakeGetRequest joins both with the proxy chosen for the host. The caller
 * carries the results from step to step and must stop at a false, since the parts may then be only
 * half filled.
 */
#include "update/DownloadUrl.h"

#include "platform/CodePage.h"
#include "util/SystemProxy.h"

namespace {

// The escapes are taken as UTF-8 bytes, so "%E4%B8%AD" becomes one character; a "+" stays a plus.
QString PercentDecode(QStringView text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

} // namespace

bool ParseDownloadUrl(const QString& url, ParsedUrl& parts)
{
    parts = ParsedUrl();
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    // Refuses both a missing "://" (-1) and an empty scheme as in "://host" (0).
    if (url.isEmpty() || schemeEnd <= 0)
        return false;
    const QString scheme = url.left(schemeEnd).toLower();
    parts.secure = scheme == QStringLiteral("https");
    parts.port = parts.secure ? 443 : 80;

    QStringView rest = QStringView(url).mid(schemeEnd + 3);
    qsizetype cut = rest.size();
    // The earlier of the two marks ends the address: in "h/a#b?c" the "#" at 3 wins over the "?"
    // at 5. Cutting comes before the search for "/", so a slash inside a query never starts the
    // path.
    for (QChar stop : {u'?', u'#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < cut)
            cut = at;
    }
    rest = rest.left(cut);

    const qsizetype slash = rest.indexOf(u'/');
    QStringView authority = slash < 0 ? rest : rest.left(slash);
    parts.path = slash < 0 ? QStringLiteral("/") : PercentDecode(rest.mid(slash));

    const UrlUserInfo split = SplitUrlUserInfo(authority);
    if (split.at >= 0) {
        QStringView userInfo = authority.left(split.at);
        authority = authority.mid(split.at + 1);
        // Decoding waits until the login is split, so an escaped "@" or ":" in it cannot pass for
        // a separator.
        parts.user = PercentDecode(split.colon < 0 ? userInfo : userInfo.left(split.colon));
        if (split.colon >= 0)
            parts.password = PercentDecode(userInfo.mid(split.colon + 1));
    }

    QStringView portText;
    // Brackets are looked for first because an IPv6 literal has colons of its own: "[::1]:8080"
    // gives host "::1" and port text "8080".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return false;
        parts.host = authority.mid(1, close - 1).toString();
        QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return false;
            portText = after.mid(1);
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(u':');
        parts.host = (colon < 0 ? authority : authority.left(colon)).toString();
        if (colon >= 0)
            portText = authority.mid(colon + 1);
    }
    if (parts.host.isEmpty())
        return false;
    // An empty port text, as in "host:", keeps the scheme's default port.
    if (!portText.isEmpty()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        // toInt accepts a leading sign, so "+80" is refused by the test of the first character.
        if (!ok || port < 1 || port > 65535 || !portText.front().isDigit())
            return false;
        parts.port = port;
    }
    return true;
}

QByteArray UrlEncode(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // Unsigned, because a negative char would shift to a negative index into hex; 0xD6 gives
        // 13 and 6, hence "%D6".
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                           b == '-' || b == '_' || b == '.' || b == '~' || b == '\\' || b == '/';
        if (plain) {
            out.append(ch);
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0xF]);
        }
    }
    return out;
}

bool EncodeRequestPath(const QString& path, QByteArray& encoded)
{
    std::string gbk;
    // On failure encoded keeps what it held before.
    if (!platform::EncodeGbk(path.toStdU16String(), gbk))
        return false;
    encoded = UrlEncode(QByteArray::fromStdString(gbk));
    return true;
}

platform::HttpProxy RequestProxy(const ProxyChoice& choice)
{
    platform::HttpProxy proxy;
    if (choice.route == ProxyChoice::Route::Proxy)
        return choice.server;
    // Without a variable for the scheme the platform's own settings stay (WinINet's;
    // libcurl finds no variable either). A proxy that cannot be used fails the request (a
    // proxy without a host is never sendable) rather than letting it go around the proxy.
    using Kind = platform::HttpProxy::Kind;
    if (choice.route == ProxyChoice::Route::Direct)
        proxy.kind = choice.variable.isEmpty() ? Kind::System : Kind::Direct;
    else
        proxy.kind = Kind::Http;
    return proxy;
}

platform::HttpGetRequest MakeGetRequest(const ParsedUrl& parts, const QByteArray& encodedPath)
{
    constexpr long kTimeLimitMs = 10000;
    platform::HttpGetRequest request;
    request.secure = parts.secure;
    request.host = parts.host.toStdString();
    request.port = parts.port;
    // Sent as given, so encodedPath must already have been through EncodeRequestPath; parts.path
    // is not used here.
    request.target = encodedPath.toStdString();
    request.user = parts.user.toStdString();
    request.password = parts.password.toStdString();
    request.userAgent = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)";
    request.connectTimeoutMs = kTimeLimitMs;
    request.idleTimeoutMs = kTimeLimitMs;
    request.proxy = RequestProxy(SystemProxy::FromEnvironment().ProxyFor(parts.secure, parts.host));
    return request;
}
