/*
 * Builds a file's identity from one stat result; IdentityOf also serves callers that already hold
 * such a result.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

#include "platform/FileIdentity_posix.h"
#include "platform/Utf.h"

namespace platform {

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

std::optional<FileIdentity> IdentifyFile(const std::u16string& path)
{
    struct stat st {};
    // stat follows links, so the type test applies to the link's target.
    if (path.empty() || ::stat(ToUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return IdentityOf(st);
}

} // namespace platform
