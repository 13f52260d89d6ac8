/*
 * Identifies a path's volume by its device number in decimal and reads its free space through
 * statvfs; space is written only on success.
 */
#include "platform/VolumeSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/Utf.h"

namespace platform {

bool QueryVolumeSpace(const std::u16string& path, VolumeSpace& space)
{
    const std::string file = ToUtf8(path);
    struct stat st {};
    struct statvfs vfs {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0 || ::statvfs(file.c_str(), &vfs) != 0)
        return false;
    space.volume = FromUtf8(std::to_string(static_cast<unsigned long long>(st.st_dev)));
    // f_bavail counts blocks of f_frsize bytes, not f_bsize.
    space.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

} // namespace platform
