#pragma once
// Splitting a download address and forming the request path the server is sent.

#include <QByteArray>
#include <QString>

#include "platform/HttpConnection.h"
#include "util/UrlUserInfo.h"

struct ProxyChoice;

struct ParsedUrl {
    bool secure = false; // https://; every other address is plain HTTP
    QString host;        // an IPv6 literal without its brackets
    int port = 80;
    QString user;
    QString password;
    QString path; // percent escapes decoded; "/" when the address has none
};

// Splits scheme://[user[:password]@]host[:port][/path][?query][#fragment]. The query and
// fragment are dropped. False for an empty address, one without "://", an empty host or a
// port that is not a number from 1 to 65535.
bool ParseDownloadUrl(const QString& url, ParsedUrl& parts);

// Encodes each byte: ASCII letters, digits and "-_.~\/" stay, a blank becomes "+", every
// other byte becomes "%" and two upper-case hexadecimal digits.
QByteArray UrlEncode(const QByteArray& bytes);

// The path as the server receives it: converted to GBK, then UrlEncode'd. False when the
// path holds a character GBK cannot represent.
bool EncodeRequestPath(const QString& path, QByteArray& encoded);

// The request's proxy for a choice: the system's settings when no variable is set for the
// scheme, none when the variables say so, the proxy, or for an unusable one a proxy that is
// never sendable.
platform::HttpProxy RequestProxy(const ProxyChoice& choice);

// The GET request every download makes: the address's server and login, the encoded path,
// the launcher's user agent, its 10 s limits for connecting and for silence, and the
// system's proxy for the address.
platform::HttpGetRequest MakeGetRequest(const ParsedUrl& parts, const QByteArray& encodedPath);
