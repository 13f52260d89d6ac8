#include "util/SystemProxy.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

using Vars = std::map<std::string, QString>;
using Route = ProxyChoice::Route;
using Kind = platform::HttpProxy::Kind;

SystemProxy From(const Vars& vars)
{
    return SystemProxy::FromVariables([&vars](const char* name) -> std::optional<QString> {
        const auto found = vars.find(name);
        if (found == vars.end())
            return std::nullopt;
        return found->second;
    });
}

// "direct", "unusable", or "kind host:port user:password (variable)".
std::string Describe(const ProxyChoice& choice)
{
    if (choice.route == Route::Direct)
        return "direct";
    if (choice.route == Route::Unusable)
        return "unusable (" + choice.variable.toStdString() + ")";
    const platform::HttpProxy& p = choice.server;
    static const std::map<Kind, std::string> kNames = {{Kind::Http, "http"},       {Kind::Https, "https"},
                                                       {Kind::Socks4, "socks4"},   {Kind::Socks4a, "socks4a"},
                                                       {Kind::Socks5, "socks5"},   {Kind::Socks5h, "socks5h"}};
    std::string text = kNames.at(p.kind) + " " + p.host + ":" + std::to_string(p.port);
    if (!p.user.empty() || !p.password.empty())
        text += " " + p.user + ":" + p.password;
    return text + " (" + choice.variable.toStdString() + ")";
}

} // namespace

// Which variable decides for which address, in which letter case, as curl reads them.
TEST(SystemProxy, VariablesAndLetterCase)
{
    struct Case {
        Vars vars;
        bool secure;
        std::string expected;
    } cases[] = {
        {{}, false, "direct"},
        {{{"http_proxy", "http://p:3128"}}, false, "http p:3128 (http_proxy)"},
        {{{"http_proxy", "http://p:3128"}}, true, "direct"},
        // HTTP_PROXY can come from a request header in a web server's programs: never read.
        {{{"HTTP_PROXY", "http://p:3128"}}, false, "direct"},
        {{{"HTTPS_PROXY", "p:8080"}}, true, "http p:8080 (HTTPS_PROXY)"},
        {{{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:2"}}, true, "http a:1 (https_proxy)"},
        {{{"all_proxy", "socks5h://s:1080"}}, false, "socks5h s:1080 (all_proxy)"},
        {{{"ALL_PROXY", "socks5://s"}}, true, "socks5 s:1080 (ALL_PROXY)"},
        {{{"all_proxy", "socks5://s:9"}, {"https_proxy", "h:1"}}, true, "http h:1 (https_proxy)"},
        {{{"all_proxy", "socks5://s:9"}, {"https_proxy", "h:1"}}, false, "socks5 s:9 (all_proxy)"},
        // An empty value counts as unset.
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "b:2"}}, true, "http b:2 (HTTPS_PROXY)"},
        {{{"https_proxy", " "}, {"all_proxy", "c:3"}}, true, "http c:3 (all_proxy)"},
    };
    for (const Case& c : cases) {
        std::string vars;
        for (const auto& [name, value] : c.vars)
            vars += name + "=" + value.toStdString() + " ";
        EXPECT_EQ(Describe(From(c.vars).ProxyFor(c.secure, "example.com")), c.expected) << vars;
    }
}

TEST(SystemProxy, ProxyForms)
{
    const struct {
        QString value;
        std::string expected;
    } cases[] = {
        {"proxy.lan", "http proxy.lan:1080 (http_proxy)"},
        {"HTTP://Proxy.lan:3128/", "http Proxy.lan:3128 (http_proxy)"},
        {"https://proxy.lan", "https proxy.lan:443 (http_proxy)"},
        {"socks4://10.0.0.1:1080", "socks4 10.0.0.1:1080 (http_proxy)"},
        {"socks4a://s:1", "socks4a s:1 (http_proxy)"},
        {"socks5h://s:1", "socks5h s:1 (http_proxy)"},
        {"http://[::1]:3128", "http ::1:3128 (http_proxy)"},
        {"http://us%40er:p%3Ass@proxy:3128", "http proxy:3128 us@er:p:ss (http_proxy)"},
        {"http://user@proxy:3128", "http proxy:3128 user: (http_proxy)"},
        // Proxies that cannot be used fail the request instead of going around them.
        {"ftp://proxy:21", "unusable (http_proxy)"},
        {"http://proxy:0", "unusable (http_proxy)"},
        {"http://proxy:99999", "unusable (http_proxy)"},
        {"http://proxy:", "unusable (http_proxy)"},
        {"http://proxy:80x", "unusable (http_proxy)"},
        {"http://[::1", "unusable (http_proxy)"},
        {"http://bad host:1", "unusable (http_proxy)"},
        {"http://a;b:1", "unusable (http_proxy)"},
        {"http://:1", "unusable (http_proxy)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(From({{"http_proxy", c.value}}).ProxyFor(false, "example.com")), c.expected)
            << c.value.toStdString();
}

TEST(SystemProxy, NoProxyEntries)
{
    const struct {
        QString noProxy;
        QString host;
        bool direct;
    } cases[] = {
        {"example.com", "example.com", true},
        {"example.com", "www.EXAMPLE.com", true},
        {"example.com", "www.example.com.", true},
        {"example.com", "badexample.com", false},
        {".example.com", "example.com", true},
        {".example.com", "a.b.example.com", true},
        {"*.example.com", "a.example.com", true},
        {"other.org, example.com", "example.com", true},
        {"other.org example.com", "example.com", true},
        {"other.org", "example.com", false},
        {"*", "anything.at.all", true},
        {"localhost", "127.0.0.1", false}, // loopback goes through the proxy unless listed
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"10.0.0.0/8", "10.200.3.4", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.1.2.3/32", "10.1.2.3", true},
        {"0.0.0.0/0", "192.168.1.1", true},
        {"::1", "[::1]", true},
        {"::1", "0:0:0:0:0:0:0:1", true},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"::ffff:10.0.0.0/104", "::ffff:10.9.9.9", true},
        {"10.0.0.0/8", "example.com", false},
        {"example.com", "10.0.0.1", false},
        {"10.0.0.0/33", "10.0.0.1", false}, // not a range: passed over
        {"+10.0.0.1", "10.0.0.1", false},
        {"exa;mple.com", "exa;mple.com", false},
    };
    for (const auto& c : cases) {
        const SystemProxy proxy = From({{"all_proxy", "p:1"}, {"no_proxy", c.noProxy}});
        EXPECT_EQ(proxy.ProxyFor(true, c.host).route == Route::Direct, c.direct)
            << c.noProxy.toStdString() << " / " << c.host.toStdString();
    }
    EXPECT_EQ(From({{"all_proxy", "p:1"}, {"NO_PROXY", "example.com"}}).ProxyFor(false, "example.com").route,
              Route::Direct);
    // The lower-case name goes first.
    EXPECT_EQ(From({{"all_proxy", "p:1"}, {"no_proxy", "a.org"}, {"NO_PROXY", "example.com"}})
                  .ProxyFor(false, "example.com")
                  .route,
              Route::Proxy);
}

// The page's browser is given the same decision as switches: per scheme, with the same
// exceptions in its own rule language, and loopback not passed over.
TEST(SystemProxy, BrowserSwitches)
{
    const struct {
        Vars vars;
        QStringList expected;
    } cases[] = {
        {{}, {}},
        {{{"no_proxy", "example.com"}}, {}},
        {{{"http_proxy", "http://u:pw@p:3128"}},
         {"--proxy-server=http=http://p:3128", "--proxy-bypass-list=<-loopback>"}},
        {{{"all_proxy", "socks5h://s:1080"}, {"https_proxy", "https://h:8443"}},
         {"--proxy-server=http=socks5://s:1080;https=https://h:8443", "--proxy-bypass-list=<-loopback>"}},
        {{{"https_proxy", "socks4a://[::1]:1080"}, {"no_proxy", ".lan, 10.0.0.0/8 ::1 fd00::/8 a;b"}},
         {"--proxy-server=https=socks4://[::1]:1080",
          "--proxy-bypass-list=<-loopback>;lan;*.lan;10.0.0.0/8;[::1];fd00::/8"}},
        {{{"http_proxy", "p:1"}, {"no_proxy", "*"}}, {"--no-proxy-server"}},
        // Where nothing can answer, so the page fails as the downloads do.
        {{{"http_proxy", "ftp://p:1"}},
         {"--proxy-server=http=http://127.0.0.1:0", "--proxy-bypass-list=<-loopback>"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(From(c.vars).BrowserSwitches(), c.expected) << c.expected.join(' ').toStdString();
}

TEST(SystemProxy, ProxyLoginByHost)
{
    const SystemProxy proxy = From({{"http_proxy", "http://u:pw@Proxy.lan:3128"}, {"https_proxy", "h:1"}});
    const auto login = proxy.ProxyByHost("proxy.lan");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->user, "u");
    EXPECT_EQ(login->password, "pw");
    EXPECT_FALSE(proxy.ProxyByHost("other"));
}
