// AppDatas::ExpandPath on any text (the bytes taken as UTF-8).
#include <cstddef>
#include <cstdint>

#include <QString>

#include "FuzzSupport.h"
#include "app/AppDatas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InitFuzzing();
    // The static's initialiser redirects the folders once, before the store is built.
    static const bool isolated = (IsolateUserFolders(), true);
    (void)isolated;
    static AppDatas store;
    // The name contains its own variable, so expanding %GameName% gives text that again looks like
    // one. The store outlives each input, hence both fields are set anew.
    store.SetGameName(QStringLiteral("G%GameName%"));
    store.SetInstallPath(QStringLiteral("/games/G/bin/game.exe"));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)store.ExpandPath(text);
    return 0;
}
