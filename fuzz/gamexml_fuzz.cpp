// game.xml through AppDatas::ReadGameXml.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "app/AppDatas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InitFuzzing();
    AppDatas store;
    store.m_strGameXmlPath = WriteFuzzFile("game.xml", data, size);
    store.ReadGameXml();
    return 0;
}
