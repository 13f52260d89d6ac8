#pragma once
// Facts about the machine: its drives, its usable processors and the operating system's
// version numbers.
// No decisions here; the choice among drives is made by the caller.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct DriveFacts {
    std::u16string root;          // ends with the native separator
    bool fixed = false;           // a local fixed drive the user may install to
    bool freeKnown = false;       // the free-space query succeeded
    std::uint64_t freeBytes = 0;  // bytes available to the calling user
};

// Drives in the platform's order (drive letters on Win32, mount point text on POSIX).
std::vector<DriveFacts> ListDrives();

// The system drive's root; on POSIX the user's home folder, which is the fallback install
// place when no other drive qualifies.
std::u16string GetSystemRoot();

// The processors this process may run on (its affinity, which may be fewer than the
// machine has); at least 1.
unsigned UsableCores();

// Raw version numbers (Win32: RtlGetNtVersionNumbers; POSIX: the kernel release).
bool GetOsVersionNumbers(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build);

} // namespace platform
