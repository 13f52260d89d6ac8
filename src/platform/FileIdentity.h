#pragma once
// What tells one state of a file from another without reading it: where it lives (the
// device or volume and its number there), its size, and its times. A file whose identity
// is unchanged has, barring writes within one timestamp tick, the content it had.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct FileIdentity {
    std::uint64_t device = 0; // POSIX: st_dev; Win32: the volume serial number
    std::uint64_t inode = 0;  // POSIX: st_ino; Win32: the file index
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // the last write, ns since 1970
    // POSIX: the last change of content or metadata (st_ctime), which no program can set
    // back; Win32 has no such time and gives the last write again.
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Of the regular file at path (a link is followed); nothing for a folder, pipe or device,
// or when the path names nothing.
std::optional<FileIdentity> IdentifyFile(const std::u16string& path);

} // namespace platform
