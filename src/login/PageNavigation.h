#pragma once
// Where the login page may go. The page host loads only web addresses: any other scheme
// would be handed by the browser to the desktop's handler for it (a program of the
// player's machine, started by whatever page or advert frame asked). So http and https
// anywhere; about:blank and about:srcdoc, the browser's empty and inline documents; data:
// and blob: only inside the page (its frames), where they show content the page made;
// and, for the launcher's own loads only, the placeholder page, which is inline text with
// the launcher's folder as its base. Everything else is refused, clicked or not.

#include <QUrl>

// Who asked for a navigation: the launcher itself (the configured address, the
// placeholder) or the page (links, scripts, forms, redirects, reloads).
enum class NavigationBy { Launcher, Page };

bool IsNavigationAllowed(const QUrl& url, bool mainFrame, NavigationBy by);
