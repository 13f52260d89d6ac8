/*
 * Stores text as bytes, low byte first, plus a two-byte terminating zero, so u"A" becomes 41 00 00
 * 00.
 */
#include "platform/Registry.h"

namespace platform {

RegValue MakeStringValue(const std::u16string& text)
{
    RegValue v;
    v.type = RegType::String;
    v.data.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        v.data.push_back(static_cast<unsigned char>(c & 0xFF));
        v.data.push_back(static_cast<unsigned char>(c >> 8));
    }
    v.data.push_back(0);
    v.data.push_back(0);
    return v;
}

} // namespace platform
