/*
 * Turns text as a user would type it into a URL and passes that to the desktop.
 */
#include "util/ui/ShellOpen.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

bool ShellOpen(const QString& target)
{
    if (target.isEmpty())
        return false;
    const QUrl url = QUrl::fromUserInput(target, QDir::currentPath());
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}
