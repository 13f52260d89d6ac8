// Splitting addresses and forming the request path a server receives.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "update/DownloadUrl.h"
#include "util/SystemProxy.h"

TEST(DownloadUrl, UrlEncodeKeepsUnreservedAndEscapesEveryOtherByte)
{
    struct Case {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"/AZaz09-_.~\\/", "/AZaz09-_.~\\/"},
        {"a b", "a+b"},
        {"%?#&=+", "%25%3F%23%26%3D%2B"},
        {QByteArray("\xD6\xD0\x00\xFF", 4), "%D6%D0%00%FF"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.in.toHex().constData();
}

TEST(DownloadUrl, ParseSplitsAddressAndDropsQueryAndFragment)
{
    struct Case {
        QString url;
        bool secure;
        QString host;
        int port;
        QString user, password, path;
    } cases[] = {
        {"http://h.example/a/b.txt", false, "h.example", 80, "", "", "/a/b.txt"},
        {"HTTP://h:8080/a?x=1&y=2#frag", false, "h", 8080, "", "", "/a"},
        {"https://u:p%40ss@h/x#f?g", true, "h", 443, "u", "p@ss", "/x"},
        {"http://h", false, "h", 80, "", "", "/"},
        {"http://h?q", false, "h", 80, "", "", "/"},
        {"http://[::1]:81/p", false, "::1", 81, "", "", "/p"},
        {"http://h/a%20b/%E4%B8%AD.txt", false, "h", 80, "", "", "/a b/中.txt"},
        {"ftp://h/p", false, "h", 80, "", "", "/p"}, // any other scheme is plain HTTP
    };
    for (const Case& c : cases) {
        ParsedUrl p;
        ASSERT_TRUE(ParseDownloadUrl(c.url, p)) << c.url.toStdString();
        EXPECT_EQ(p.secure, c.secure) << c.url.toStdString();
        EXPECT_EQ(p.host, c.host) << c.url.toStdString();
        EXPECT_EQ(p.port, c.port) << c.url.toStdString();
        EXPECT_EQ(p.user, c.user) << c.url.toStdString();
        EXPECT_EQ(p.password, c.password) << c.url.toStdString();
        EXPECT_EQ(p.path, c.path) << c.url.toStdString();
    }
}

TEST(DownloadUrl, ParseRejectsAddressesThatCannotBeSplit)
{
    for (const char* url : {"", "h/a.txt", "://h/a", "http:///a", "http://h:0/", "http://h:70000/",
                            "http://h:8x/", "http://h:-1/", "http://[::1/", "http://[::1]x/"}) {
        ParsedUrl p;
        EXPECT_FALSE(ParseDownloadUrl(QString::fromUtf8(url), p)) << url;
    }
}

// The request carries the address's parts as the transport uses them: an IPv6 host bare, the
// encoded path (the root for an address without one), never the query or fragment.
TEST(DownloadUrl, GetRequestCarriesTheAddressParts)
{
    const struct {
        const char* url;
        bool secure;
        const char* host;
        int port;
        const char* target;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://[::1]:81/a b.txt?q=1#f", false, "::1", 81, "/a+b.txt", "", ""},
        {"https://u:p%40ss@h.example", true, "h.example", 443, "/", "u", "p@ss"},
        {"http://h?q", false, "h", 80, "/", "", ""},
    };
    for (const auto& c : cases) {
        ParsedUrl parts;
        QByteArray path;
        ASSERT_TRUE(ParseDownloadUrl(QString::fromUtf8(c.url), parts) && EncodeRequestPath(parts.path, path))
            << c.url;
        const platform::HttpGetRequest request = MakeGetRequest(parts, path);
        EXPECT_EQ(request.secure, c.secure) << c.url;
        EXPECT_EQ(request.host, c.host) << c.url;
        EXPECT_EQ(request.port, c.port) << c.url;
        EXPECT_EQ(request.target, c.target) << c.url;
        EXPECT_EQ(request.user, c.user) << c.url;
        EXPECT_EQ(request.password, c.password) << c.url;
        EXPECT_TRUE(platform::IsSendable(request)) << c.url;
    }
}

TEST(DownloadUrl, RequestPathIsGbkBytesPercentEncoded)
{
    QByteArray encoded;
    ASSERT_TRUE(EncodeRequestPath(QStringLiteral("/游戏 资源/中文.pak"), encoded));
    EXPECT_EQ(encoded, QByteArray("/%D3%CE%CF%B7+%D7%CA%D4%B4/%D6%D0%CE%C4.pak"));

    // A character outside GBK names nothing the server could hold.
    EXPECT_FALSE(EncodeRequestPath(QStringLiteral("/a\U0001F600.txt"), encoded));
}

// Without a variable for the scheme the platform's own settings stay (on Windows, the
// system's proxy settings); a variable's decision is always explicit.
TEST(DownloadUrl, TheRequestsProxyKeepsTheSystemSettingsOnlyWithoutAVariable)
{
    using Kind = platform::HttpProxy::Kind;
    const struct {
        std::map<std::string, QString> vars;
        bool secure;
        Kind kind;
    } cases[] = {
        {{}, false, Kind::System},
        {{{"https_proxy", "p:1"}}, false, Kind::System},
        {{{"http_proxy", "p:1"}}, false, Kind::Http},
        {{{"http_proxy", "p:1"}, {"no_proxy", "example.com"}}, false, Kind::Direct},
        {{{"http_proxy", "p:1"}, {"no_proxy", "*"}}, false, Kind::Direct},
        {{{"all_proxy", "socks5h://p:1"}}, true, Kind::Socks5h},
    };
    for (const auto& c : cases) {
        const SystemProxy proxy = SystemProxy::FromVariables([&c](const char* name) -> std::optional<QString> {
            const auto found = c.vars.find(name);
            return found == c.vars.end() ? std::nullopt : std::optional<QString>(found->second);
        });
        EXPECT_EQ(RequestProxy(proxy.ProxyFor(c.secure, "example.com")).kind, c.kind) << c.vars.size();
    }
    // An unusable variable: a proxy that is never sent.
    const platform::HttpProxy unusable = RequestProxy(ProxyChoice{ProxyChoice::Route::Unusable, {}, "http_proxy"});
    platform::HttpGetRequest request;
    request.host = "example.com";
    request.proxy = unusable;
    EXPECT_FALSE(platform::IsSendable(request));
}
