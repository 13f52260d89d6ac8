// Any text before a line with a login signature: masking never fails, and whatever the
// text before it opens or leaves unclosed, the signature never comes out in the clear.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "FuzzSupport.h"
#include "app/SecretMask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InitFuzzing();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString planted = QStringLiteral("SECRET-7f3a");
    const QString masked = MaskSecrets(text + QStringLiteral("\n{\"Sign\":\"") + planted + QStringLiteral("\"}"));
    if (masked.count(planted) > text.count(planted))
        __builtin_trap();
    return 0;
}
