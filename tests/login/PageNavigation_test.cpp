/*
 * Checks the rule that decides whether the login browser may go to an address, from the URL, the
 * frame that is to load it and who asked for it. One table covers the combinations, and the loop
 * passes each row to IsNavigationAllowed.
 */
#include <gtest/gtest.h>

#include "login/PageNavigation.h"

TEST(PageNavigation, OnlyWebAddressesAndThePagesOwnDocumentsAreAllowed)
{
    constexpr auto L = NavigationBy::Launcher;
    constexpr auto P = NavigationBy::Page;
    // The same address can get different answers: the page may use data: and blob: in an inner
    // frame but not in the main one, where the launcher may load its data: placeholder. Being the
    // launcher is not enough by itself, as adscheme: shows. QUrl lowers the scheme's case, so
    // HTTPS: passes and SMB: is refused like smb:.
    struct Case {
        const char* url;
        bool mainFrame;
        NavigationBy by;
        bool allowed;
    } cases[] = {
        {"http://login.example.com/index.html", true, L, true},
        {"https://login.example.com:8443/a?b=1", true, P, true},
        {"HTTPS://ads.example.net/frame", false, P, true},
        {"http:///no-host", true, P, false},
        {"about:blank", true, P, true},
        {"about:blank", false, P, true},
        {"about:srcdoc", false, P, true},
        {"about:config", true, P, false},
        {"data:text/html,<p>x</p>", false, P, true},
        {"blob:http://login.example.com/4f1c", false, P, true},
        {"data:text/html,<p>x</p>", true, P, false},
        {"blob:http://login.example.com/4f1c", true, P, false},
        {"data:text/html;charset=UTF-8,%3Chtml%3E", true, L, true}, // the placeholder
        {"file:///opt/L/", true, L, true},
        {"file:///etc/passwd", true, P, false},
        {"file:///etc/passwd", false, P, false},
        {"adscheme://x", true, P, false},
        {"adscheme://x", false, P, false},
        {"adscheme://x", true, L, false},
        {"smb://host/share", false, P, false},
        {"SMB://host/share", true, P, false},
        {"mailto:player@example.com", true, P, false},
        {"javascript:alert(1)", false, P, false},
        {"ftp://files.example.com/a", true, P, false},
        {"ms-settings:", true, P, false},
        {"view-source:http://login.example.com/", true, P, false},
        {"chrome://settings", true, P, false},
        {"qrc:/res/page.html", true, P, false},
        {"", true, L, false},
        {"no scheme at all", true, P, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNavigationAllowed(QUrl(QString::fromUtf8(c.url)), c.mainFrame, c.by), c.allowed)
            << c.url << (c.mainFrame ? " main frame" : " frame") << (c.by == L ? " by the launcher" : " by the page");
}
