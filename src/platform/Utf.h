#pragma once
// UTF-8 <-> UTF-16 conversion for the platform layer: on POSIX file names and environment
// values are bytes; on Win32 the texts handed to the network calls. Invalid sequences
// become U+FFFD; never throws.

#include <string>

namespace platform {

std::u16string FromUtf8(const std::string& bytes);
std::string ToUtf8(const std::u16string& text);

} // namespace platform
