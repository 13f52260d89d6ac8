#pragma once
// Free space of the volume (partition) that holds a path. No decisions here.

#include <cstdint>
#include <string>

namespace platform {

struct VolumeSpace {
    std::u16string volume;       // names the volume: equal texts, same volume
    std::uint64_t freeBytes = 0; // bytes available to the calling user
};

// For an existing path (file or folder). False when the path does not exist or the
// system cannot tell.
bool QueryVolumeSpace(const std::u16string& path, VolumeSpace& space);

} // namespace platform
