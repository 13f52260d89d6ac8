// The chunk index reader. The listed size is taken from the input's own size line, so that
// inputs get past that check; an index that is taken must be written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArrayList>

#include "FuzzSupport.h"
#include "update/ChunkIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InitFuzzing();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::int64_t listed = 0;
    const qsizetype at = bytes.indexOf("\nsize ");
    if (at >= 0)
        listed = bytes.mid(at + 6, 19).split('\n').value(0).toLongLong();
    QString error;
    const auto chunks = ReadChunkIndex(bytes, listed, &error);
    if (chunks && WriteChunkIndex(listed, *chunks) != bytes)
        std::abort();
    if (!chunks && error.isEmpty())
        std::abort();
    return 0;
}
