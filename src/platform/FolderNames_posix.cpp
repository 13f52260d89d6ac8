/*
 * Lists a folder's entries and keeps the names that change when converted to UTF-16 and back,
 * written in printable form. The folder is read once, and its handle is closed before returning.
 */
#include "platform/FolderNames.h"

#include <dirent.h>

#include <cstdio>

#include "platform/Utf.h"

namespace platform {

std::vector<std::string> NamesNotUtf8(const std::u16string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(ToUtf8(folder).c_str());
    if (!dir)
        return names;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (ToUtf8(FromUtf8(name)) == name)
            continue; // valid UTF-8 round-trips unchanged
        std::string shown;
        for (const char c : name) {
            // Taken as unsigned, since a negative char would print as more than two hex digits.
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x20 && b < 0x7f) {
                shown += c;
            } else {
                // Room for the backslash, the x, two digits and the terminating zero; the bytes 61
                // FF are shown as a\xFF.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", b);
                shown += hex;
            }
        }
        names.push_back(shown);
    }
    ::closedir(dir);
    return names;
}

} // namespace platform
