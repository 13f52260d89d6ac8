// The page's login result as any text: parsed, formatted, merged into a store.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "app/AppDatas.h"
#include "login/LoginEvent.h"
#include "login/LoginParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InitFuzzing();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString record = FormatLoginRecord(ParseLoginParameters(text));
    if (!record.startsWith(QStringLiteral("Platform=")))
        __builtin_trap();
    AppDatas store{QString()}; // an empty map each time
    int started = 0;
    OnWebEvent(QStringLiteral("ClickLoginBtn"), text, store, [&] { ++started; });
    if (started != 1)
        __builtin_trap();
    return 0;
}
