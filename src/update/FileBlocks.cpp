#include "update/FileBlocks.h"

#include <memory>

#include "platform/InputFile.h"

bool ReadFileBlocks(const QString& path, const std::atomic<bool>* stop, const FileBlockSink& sink)
{
    auto file = platform::InputFile::Open(path.toStdU16String());
    if (!file)
        return false;
    // Large reads keep the system-call cost far below the hashing cost; 256 KiB still
    // stays within the second-level cache while it is hashed.
    constexpr std::size_t kBlock = 256 * 1024;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
    for (;;) {
        const std::int64_t n = file->Read(buffer.get(), kBlock);
        if (n <= 0)
            return true;
        if (stop && stop->load())
            return false;
        sink(buffer.get(), static_cast<std::size_t>(n));
    }
}
