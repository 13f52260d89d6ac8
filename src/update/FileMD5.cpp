#include "update/FileMD5.h"

#include <string>

#include "update/CMD5.h"
#include "update/FileBlocks.h"

namespace {

QString FileMD5(const QString& path, const std::atomic<bool>* stop)
{
    CMD5 md5;
    if (!ReadFileBlocks(path, stop, [&](const unsigned char* data, std::size_t size) { md5.Update(data, size); }))
        return QString();
    md5.Final();
    const std::string hex = md5.HexDigest();
    return QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size()));
}

} // namespace

QString GetFileMD5(const QString& path) { return FileMD5(path, nullptr); }

QString GetFileMD5(const QString& path, const std::atomic<bool>& stop) { return FileMD5(path, &stop); }
