#include "login/PageOrigin.h"

#include <QUrl>

namespace {

int DefaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    return -1;
}

bool HasOrigin(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    // Documents of these schemes have no origin of their own to compare.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
        scheme == QLatin1String("javascript") || scheme == QLatin1String("blob"))
        return false;
    return scheme == QLatin1String("file") || !url.host().isEmpty();
}

} // namespace

bool IsSameOrigin(const QString& page, const QString& allowed)
{
    const QUrl a(page);
    const QUrl b(allowed);
    if (!HasOrigin(a) || !HasOrigin(b))
        return false;
    // QUrl keeps scheme and host in lower case.
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(DefaultPort(a.scheme())) == b.port(DefaultPort(b.scheme()));
}
