#pragma once
// Where things are on this machine: the program's own file, per-user folders, the
// environment. Each returns the empty text when the platform cannot tell.

#include <optional>
#include <string>

namespace platform {

std::u16string GetModuleFilePath(); // full path of the running program
std::u16string GetTempFolder();     // ends with the separator; POSIX: $TMPDIR when absolute, else /tmp/
std::u16string GetDesktopFolder();  // the user's desktop folder
// Per-user folders. POSIX takes a variable only when it holds an absolute path, else the
// home folder ($HOME when absolute, else the password database's); never a folder relative
// to the current one, so every start finds the same places.
std::u16string GetHomeFolder(); // the user's profile/home folder
std::u16string GetConfigHome(); // POSIX: $XDG_CONFIG_HOME or ~/.config
std::u16string GetDataHome();   // POSIX: $XDG_DATA_HOME or ~/.local/share
std::optional<std::u16string> GetEnv(const std::u16string& name);

// A folder only the current user may enter, for files that decide what the launcher runs
// or that other users must not swap (the update list, the single-instance block); without
// a trailing separator. POSIX: $XDG_RUNTIME_DIR when it is a folder of this user with mode
// 0700, else "launcher-<uid>" in the temporary folder, created 0700 and used only when it
// is a real folder (not a link) of this user. Empty when no such folder can be had.
std::u16string GetPrivateFolder();

// Makes path a folder only the current user may enter: created with mode 0700, or an
// existing real folder (not a link) of this user, tightened to 0700. False otherwise.
bool MakePrivateFolder(const std::u16string& path);

} // namespace platform
