/*
 * Checks the comparison of a calling page's address with the login page's, which must agree in
 * scheme, host and port while path, query, fragment and user name do not count.
 */
#include <gtest/gtest.h>

#include "login/PageOrigin.h"

TEST(PageOrigin, OnlyTheLoginPagesSchemeHostAndPortMayCall)
{
    const char* login = "http://login.example.com:8080/micro/index.html?x=1";
    // A missing port stands for the scheme's default, so http with :80 equals http without a port,
    // but not :8080. Equal text alone is not enough: about:blank does not match itself. The host
    // is compared as a whole, so a longer name that merely begins with the login host differs.
    struct Case {
        const char* page;
        const char* allowed;
        bool same;
    } cases[] = {
        {"http://login.example.com:8080/other/page.html#top", login, true},
        {"HTTP://LOGIN.example.COM:8080/", login, true},
        {"http://login.example.com:8081/micro/index.html", login, false},
        {"https://login.example.com:8080/micro/index.html", login, false},
        {"http://ads.example.com:8080/micro/index.html", login, false},
        {"http://login.example.com/micro/index.html", login, false},
        {"http://login.example.com:80/a", "http://login.example.com/b", true},
        {"https://login.example.com/a", "https://login.example.com:443/b", true},
        {"http://login.example.com.evil.net:8080/", login, false},
        {"http://user@login.example.com:8080/", login, true},
        {"file:///opt/launcher/page.html", "file:///opt/launcher/login.html", true},
        {"about:blank", "about:blank", false},
        {"data:text/html,<p>x</p>", login, false},
        {"", login, false},
        {"http://login.example.com:8080/", "", false},
        {"not a url", "not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSameOrigin(QString::fromUtf8(c.page), QString::fromUtf8(c.allowed)), c.same)
            << c.page << " vs " << c.allowed;
}
