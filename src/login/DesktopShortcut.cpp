#include "login/DesktopShortcut.h"

#include <algorithm>

#include "platform/Shortcut.h"
#include "util/Folders.h"
#include "util/JoinPath.h"

namespace {

// A control character is no part of a file name: a NUL would cut the shortcut's path short,
// extension and all, so that it could replace another file; the others no desktop shows.
bool HoldsControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

bool CreateDesktopShortcut(const QString& target, const QString& name)
{
    // An empty name is a name: the file is then ".desktop" / ".lnk".
    if (target.isEmpty() || HoldsControlCharacter(name))
        return false;
    const QString workingFolder = FolderOf(target); // empty when the target has no folder
    return platform::CreateShortcut(GetDesktopFolder().toStdU16String(), name.toStdU16String(),
                                    target.toStdU16String(), workingFolder.toStdU16String());
}
