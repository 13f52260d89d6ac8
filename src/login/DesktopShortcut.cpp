#include "login/DesktopShortcut.h"

#include "platform/Shortcut.h"
#include "util/Folders.h"
#include "util/JoinPath.h"

bool CreateDesktopShortcut(const QString& target, const QString& name)
{
    if (target.isEmpty()) // an empty name is a name: the file is then ".desktop" / ".lnk"
        return false;
    const QString workingFolder = FolderOf(target); // empty when the target has no folder
    return platform::CreateShortcut(GetDesktopFolder().toStdU16String(), name.toStdU16String(),
                                    target.toStdU16String(), workingFolder.toStdU16String());
}
