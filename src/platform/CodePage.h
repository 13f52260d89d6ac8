#pragma once
// Text in the Chinese code page (GBK, Windows code page 936), where a peer expects its
// bytes: the request path of a download.

#include <string>

namespace platform {

// The GBK bytes of the text. False when a character has no GBK form (nothing is
// substituted), or when the system offers no GBK conversion.
bool EncodeGbk(const std::u16string& text, std::string& bytes);

} // namespace platform
