// The chunk index reader, both versions. The listed size is taken from the input's own size
// line, so that inputs get past that check; an index that is taken must be written back byte
// for byte (with the block length its blocks line gives, for version 2).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QByteArrayList>

#include "FuzzSupport.h"
#include "update/ChunkIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InitFuzzing();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto field = [&](const char* word) {
        const qsizetype at = bytes.indexOf(word);
        return at < 0 ? 0 : bytes.mid(at + qsizetype(std::strlen(word)), 19).split('\n').value(0).toLongLong();
    };
    const std::int64_t listed = field("\nsize ");
    const std::uint32_t blockLength = bytes.startsWith("launcher-chunks 2\n") ? std::uint32_t(field("\nblocks ")) : 0;
    QString error;
    const auto chunks = ReadChunkIndex(bytes, listed, &error);
    if (chunks && WriteChunkIndex(listed, *chunks, blockLength) != bytes)
        std::abort();
    if (!chunks && error.isEmpty())
        std::abort();
    return 0;
}
