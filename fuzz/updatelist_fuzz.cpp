// The downloaded update list through ReadUpdateList; the first byte picks loadFullPack.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "app/AppDatas.h"
#include "update/UpdateList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InitFuzzing();
    static const bool isolated = (IsolateUserFolders(), true);
    (void)isolated;
    // The choice below reads data[0], so one byte is needed; a single byte gives an empty list.
    if (size == 0)
        return 0;
    AppDatas store;
    store.SetInstallPath(QStringLiteral("/games/G/bin/game.exe"));
    const QString path = WriteFuzzFile("list.xml", data + 1, size - 1);
    // Only the lowest bit counts: 3 gives true, 2 gives false.
    ReadUpdateList(path, (data[0] & 1) != 0, store);
    return 0;
}
