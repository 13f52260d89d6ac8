/*
 * Converts between QString and the registry's raw string values, checking type and shape before
 * decoding.
 */
#include "util/RegistryString.h"

bool QueryRegString(const platform::RegistryKey& key, const QString& name, QString& text)
{
    platform::RegValue v;
    if (!key.Query(name.toStdU16String(), v))
        return false;
    if (v.type != platform::RegType::String && v.type != platform::RegType::ExpandString)
        return false;
    const size_t bytes = v.data.size();
    // The added 1 is the terminator: a limit of 254 characters allows 510 bytes. The minimum of 2
    // keeps the look at the last two bytes in range.
    if (bytes < 2 || bytes % 2 != 0 || bytes > (platform::MaxStringValueChars() + 1) * 2)
        return false;
    if (v.data[bytes - 1] != 0 || v.data[bytes - 2] != 0)
        return false;
    std::u16string s;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        // Units are stored low byte first: 0x41, 0x00 gives 'A'.
        char16_t c = static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8));
        if (c == 0)
            break;
        s += c;
    }
    text = QString::fromStdU16String(s);
    return true;
}

bool SetRegString(platform::RegistryKey& key, const QString& name, const QString& text)
{
    return key.Set(name.toStdU16String(), platform::MakeStringValue(text.toStdU16String()));
}
