#include "platform/Machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/Folders.h"
#include "platform/Utf.h"

namespace platform {

// Mounted local block-device file systems, writable and not the system root.
std::vector<DriveFacts> ListDrives()
{
    std::map<std::string, DriveFacts> byMount; // mount point text order; later mounts win
    FILE* mounts = ::setmntent("/proc/self/mounts", "r");
    if (!mounts)
        return {};
    while (struct mntent* m = ::getmntent(mounts)) {
        std::string dir = m->mnt_dir;
        std::string source = m->mnt_fsname;
        struct stat st {};
        DriveFacts d;
        d.root = FromUtf8(dir == "/" ? dir : dir + "/");
        d.fixed = source.rfind("/dev/", 0) == 0 && dir != "/" && !::hasmntopt(m, "ro") &&
                  ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK) == 0;
        struct statvfs vfs {};
        if (::statvfs(dir.c_str(), &vfs) == 0) {
            d.freeKnown = true;
            d.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        }
        byMount[dir] = d;
    }
    ::endmntent(mounts);
    std::vector<DriveFacts> out;
    for (auto& [dir, d] : byMount)
        out.push_back(std::move(d));
    return out;
}

std::u16string GetSystemRoot()
{
    std::u16string home = GetHomeFolder();
    if (home.empty())
        return {};
    if (home.back() != u'/')
        home += u'/';
    return home;
}

bool GetOsVersionNumbers(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build)
{
    struct utsname u {};
    if (::uname(&u) != 0)
        return false;
    unsigned long parts[3] = {0, 0, 0};
    const char* p = u.release;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        parts[i] = std::strtoul(p, &end, 10);
        if (end == p)
            break;
        p = end;
        if (*p != '.')
            break;
        ++p;
    }
    major = static_cast<std::uint32_t>(parts[0]);
    minor = static_cast<std::uint32_t>(parts[1]);
    build = static_cast<std::uint32_t>(parts[2]);
    return true;
}

} // namespace platform
