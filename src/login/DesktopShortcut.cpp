#include "login/DesktopShortcut.h"

#include "platform/Shortcut.h"
#include "util/Folders.h"
#include "util/JoinPath.h"

bool CreateDesktopShortcut(const QString& target, const QString& name)
{
    if (target.isEmpty()) // an empty name is a name: the file is then ".desktop" / ".lnk"
        return false;
    // The target's folder without its last separator; none when the target has none.
    const qsizetype slash = target.lastIndexOf(NativeSeparator());
    const QString workingFolder = slash < 0 ? QString() : target.left(slash);
    return platform::CreateShortcut(GetDesktopFolder().toStdU16String(), name.toStdU16String(),
                                    target.toStdU16String(), workingFolder.toStdU16String());
}
