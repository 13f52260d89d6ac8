// game.xml through AppDatas::ReadGameXml.
#include <cstddef>
#include <cstdint>

#include <QFileInfo>

#include "FuzzSupport.h"
#include "app/AppDatas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InitFuzzing();
    // The store takes a folder and appends game.xml itself, so the input must be written under
    // exactly that name.
    AppDatas store(QFileInfo(WriteFuzzFile("game.xml", data, size)).path());
    store.ReadGameXml();
    return 0;
}
