/*
 * Decides by scheme, frame and requester whether a navigation may go ahead, refusing any scheme
 * that no branch names.
 */
#include "login/PageNavigation.h"

bool IsNavigationAllowed(const QUrl& url, bool mainFrame, NavigationBy by)
{
    if (!url.isValid())
        return false;
    // QUrl keeps the scheme in lower case.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("about")) {
        const QString path = url.path();
        return path == QLatin1String("blank") || path == QLatin1String("srcdoc");
    }
    // In the main frame a data address passes only for the launcher, and a blob address for
    // nobody.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return !mainFrame || (by == NavigationBy::Launcher && scheme == QLatin1String("data"));
    if (scheme == QLatin1String("file"))
        return mainFrame && by == NavigationBy::Launcher;
    return false;
}
