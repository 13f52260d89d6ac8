#pragma once
// A regular file opened by its native path for reading from start to end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/FileIdentity.h"

namespace platform {

class InputFile {
public:
    // Null when the path names nothing, a folder or another non-regular file (a pipe or a
    // device could block the reader), or the file may not be read.
    static std::unique_ptr<InputFile> Open(const std::u16string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to size bytes into buffer: the count read, 0 at the end, -1 on a read error.
    std::int64_t Read(void* buffer, std::size_t size);
    // The identity of the open file (not of whatever its path names by now).
    std::optional<FileIdentity> Identity() const;

    struct Impl;

private:
    explicit InputFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
