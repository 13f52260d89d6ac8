// config.xml through ReadSkinConfig.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "app/AppDatas.h"
#include "login/SkinConfigReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InitFuzzing();
    // Runs once per process, ahead of the first read that could reach the user's folders.
    static const bool isolated = (IsolateUserFolders(), true);
    (void)isolated;
    // A new store per input keeps one config's values from reaching the next.
    AppDatas store;
    store.SetGameName(QStringLiteral("G"));
    const QString path = WriteFuzzFile("config.xml", data, size);
    ReadSkinConfig(QStringLiteral("/opt/L/"), path, store);
    return 0;
}
