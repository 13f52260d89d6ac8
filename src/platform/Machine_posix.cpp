/*
 * Gathers machine facts from Linux interfaces: the mount table, the kernel release text and the
 * scheduler's affinity mask. ListDrives and DrivesFromMountTable differ only in how they open the
 * table; both pass the stream to DrivesFrom and close it themselves afterwards. A table that
 * cannot be opened gives an empty list.
 */
#include "platform/Machine.h"
#include "platform/MountTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include <mntent.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/Folders.h"
#include "platform/Utf.h"

namespace platform {

namespace {

// The drives of an open mount table, judged as MountTable.h says.
std::vector<DriveFacts> DrivesFrom(FILE* mounts)
{
    std::map<std::string, DriveFacts> byMount; // mount point text order; later mounts win
    while (struct mntent* m = ::getmntent(mounts)) {
        std::string dir = m->mnt_dir;
        std::string source = m->mnt_fsname;
        struct stat st {};
        DriveFacts d;
        d.root = FromUtf8(dir == "/" ? dir : dir + "/");
        // The tests on the table's text come first, so stat and access never touch a mount whose
        // source is not under /dev/.
        d.fixed = source.rfind("/dev/", 0) == 0 && dir != "/" && !::hasmntopt(m, "ro") &&
                  ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK) == 0;
        // Only a fixed drive is asked: a network or FUSE mount may not answer at all.
        struct statvfs vfs {};
        if (d.fixed && ::statvfs(dir.c_str(), &vfs) == 0) {
            d.freeKnown = true;
            // f_bavail counts units of f_frsize bytes: 1000 units of 4096 give 4096000. Widening
            // first keeps the product in 64 bits.
            d.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        }
        byMount[dir] = d;
    }
    std::vector<DriveFacts> out;
    for (auto& [dir, d] : byMount)
        out.push_back(std::move(d));
    return out;
}

} // namespace

std::vector<DriveFacts> DrivesFromMountTable(const std::string& table)
{
    if (table.empty())
        return {};
    // The stream reads the string's own memory, so table must outlive it; mode "r" never writes,
    // which is why the const_cast is acceptable.
    FILE* mounts = ::fmemopen(const_cast<char*>(table.data()), table.size(), "r");
    if (!mounts)
        return {};
    std::vector<DriveFacts> out = DrivesFrom(mounts);
    std::fclose(mounts);
    return out;
}

std::vector<DriveFacts> ListDrives()
{
    FILE* mounts = ::setmntent("/proc/self/mounts", "r");
    if (!mounts)
        return {};
    std::vector<DriveFacts> out = DrivesFrom(mounts);
    ::endmntent(mounts);
    return out;
}

std::u16string GetSystemRoot()
{
    std::u16string home = GetHomeFolder();
    // back() needs a non-empty string, and an unknown home must not turn into "/".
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
    // Parts that are absent stay 0: "6.8.0-45-generic" gives 6, 8, 0, and "6.8-rc1" also gives 6,
    // 8, 0 because parsing stops at the dash.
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

unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace platform
