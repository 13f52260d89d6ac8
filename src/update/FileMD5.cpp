#include "update/FileMD5.h"

#include <memory>
#include <string>

#include "platform/InputFile.h"
#include "update/CMD5.h"

namespace {

QString FileMD5(const QString& path, const std::atomic<bool>* stop)
{
    auto file = platform::InputFile::Open(path.toStdU16String());
    if (!file)
        return QString();
    // Large reads keep the system-call cost far below the hashing cost; 256 KiB still
    // stays within the second-level cache while it is hashed.
    constexpr std::size_t kBlock = 256 * 1024;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
    CMD5 md5;
    for (;;) {
        const std::int64_t n = file->Read(buffer.get(), kBlock);
        if (n <= 0)
            break;
        if (stop && stop->load())
            return QString();
        md5.Update(buffer.get(), static_cast<std::size_t>(n));
    }
    md5.Final();
    const std::string hex = md5.HexDigest();
    return QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size()));
}

} // namespace

QString GetFileMD5(const QString& path) { return FileMD5(path, nullptr); }

QString GetFileMD5(const QString& path, const std::atomic<bool>& stop) { return FileMD5(path, &stop); }
