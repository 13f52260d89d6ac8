// Any bytes in the shared block: read as a message, taken apart into items, and written
// back, which must give the same message.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QStringList>

#include "FuzzSupport.h"
#include "login/LinkMessage.h"
#include "util/SplitString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InitFuzzing();
    if (size > 256)
        size = 256;
    std::vector<quint16> block((size + 1) / 2); // aligned like a mapped block, exactly as long
    if (size)
        std::memcpy(block.data(), data, size);
    auto* bytes = reinterpret_cast<unsigned char*>(block.data());

    const QString message = ReadLinkMessage(bytes, size);
    for (const QString& item : SplitString(message, QStringLiteral(";")))
        ParseLinkItem(item);

    std::vector<quint16> copy(128);
    auto* out = reinterpret_cast<unsigned char*>(copy.data());
    if (WriteLinkMessage(out, 256, message) && ReadLinkMessage(out, 256) != message)
        __builtin_trap();
    ClearLinkMessage(bytes, size);
    if (size >= 4 && !ReadLinkMessage(bytes, size).isEmpty())
        __builtin_trap();
    return 0;
}
