#pragma once

#include <cstdint>

// The build number without the flag bits the platform keeps above it.
constexpr std::uint32_t MaskBuildNumber(std::uint32_t raw) { return raw & 0xFFFFu; }

// Major, minor and build number of the running system (POSIX: the kernel release). The
// out-numbers stay unchanged and the result is false when the query is unavailable.
bool GetNtVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build);
