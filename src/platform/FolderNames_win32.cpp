#include "platform/FolderNames.h"

namespace platform {

// Win32 names are UTF-16: every one can be named by a text.
std::vector<std::string> NamesNotUtf8(const std::u16string&) { return {}; }

} // namespace platform
