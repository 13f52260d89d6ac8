/*
 * Queries the system version into locals and hands it out only on success.
 */
#include "util/OsVersion.h"

#include "platform/Machine.h"

bool GetNtVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build)
{
    std::uint32_t a = 0, b = 0, c = 0;
    if (!platform::GetOsVersionNumbers(a, b, c))
        return false;
    major = a;
    minor = b;
    build = MaskBuildNumber(c);
    return true;
}
