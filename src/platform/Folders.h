#pragma once
// Where things are on this machine: the program's own file, per-user folders, the
// environment. Each returns the empty text when the platform cannot tell.

#include <optional>
#include <string>

namespace platform {

std::u16string GetModuleFilePath();             // full path of the running program
std::u16string GetTempFolder();                 // ends with the native separator
std::u16string GetDesktopFolder();              // the user's desktop folder
std::u16string GetHomeFolder();                 // the user's profile/home folder
std::u16string GetConfigHome();                 // POSIX: $XDG_CONFIG_HOME or ~/.config
std::u16string GetDataHome();                   // POSIX: $XDG_DATA_HOME or ~/.local/share
std::optional<std::u16string> GetEnv(const std::u16string& name);

} // namespace platform
