#pragma once
// Desktop shortcuts to a program, and asking the desktop to keep one at hand (the taskbar
// on Win32, the applications menu on POSIX).

#include <string>

namespace platform {

// Saves the shortcut `name` (the platform's extension appended: ".lnk", ".desktop") in
// `folder`, starting `target` in `workingFolder` (none when empty), replacing any file of
// that name; then asks the desktop to pin it. Every failure is silent; true when the
// shortcut file was written.
bool CreateShortcut(const std::u16string& folder, const std::u16string& name, const std::u16string& target,
                    const std::u16string& workingFolder);

} // namespace platform
