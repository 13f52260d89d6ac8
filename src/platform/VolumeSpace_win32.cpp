/*
 * Resolves a path to its volume's mount point, then asks for the free space there; space is
 * written only on success.
 */
#include "platform/VolumeSpace.h"

#include <windows.h>

namespace platform {

bool QueryVolumeSpace(const std::u16string& path, VolumeSpace& space)
{
    const auto* wide = reinterpret_cast<const wchar_t*>(path.c_str());
    // Checked first because GetVolumePathNameW can succeed for a path that does not exist.
    if (path.empty() || ::GetFileAttributesW(wide) == INVALID_FILE_ATTRIBUTES)
        return false;
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(wide, volume, MAX_PATH + 1))
        return false;
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(volume, &available, nullptr, nullptr))
        return false;
    space.volume = reinterpret_cast<const char16_t*>(volume);
    space.freeBytes = available.QuadPart;
    return true;
}

} // namespace platform
