#pragma once
// The identity GetFileInformationByHandle gives, for the Win32 files that take it from an
// open handle.

#include <optional>

#include <windows.h>

#include "platform/FileIdentity.h"

namespace platform {

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);
// Of an open handle to a file on disk; nothing for a folder, pipe or device.
std::optional<FileIdentity> IdentifyFileHandle(HANDLE handle);

} // namespace platform
