#pragma once
// Names in a folder that no UTF-8 text can name: a file system of bytes (POSIX) may hold
// them, and a program that opens files by text cannot reach those files, nor see them.

#include <string>
#include <vector>

namespace platform {

// The entries of folder whose names are not valid UTF-8, each shown with every byte of
// the name outside printable ASCII as "\xNN", in the order the folder gives them. Empty when
// there are none, when the folder cannot be read, and on Win32 (names are UTF-16 there).
std::vector<std::string> NamesNotUtf8(const std::u16string& folder);

} // namespace platform
