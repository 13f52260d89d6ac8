// The signed list's check: the first byte gives the length of a signature file, the rest
// is the list. The version attributes are read whatever the signature says.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <QDateTime>

#include "FuzzSupport.h"
#include "update/ListCheck.h"
#include "util/Ed25519.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InitFuzzing();
    if (size == 0)
        return 0;
    const std::size_t sigSize = std::min<std::size_t>(data[0], size - 1);
    const QByteArray signature(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(sigSize));
    const QByteArray list(reinterpret_cast<const char*>(data + 1 + sigSize), static_cast<qsizetype>(size - 1 - sigSize));
    static const QByteArray key(32, '\x42');
    CheckList(list, signature, key, 1, QDateTime::currentDateTimeUtc()).Describe();
    ReadListVersion(list);
    DecodeEd25519PublicKey(QString::fromUtf8(list));
    return 0;
}
