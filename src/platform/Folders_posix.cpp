/*
 * Finds the program's file and the user's folders from the environment, the password database and
 * /proc. Paths are handled as bytes inside and converted to UTF-16 on return. The XDG and desktop
 * lookups share HomeBytes as their fallback, while GetPrivateFolder tries the runtime folder and
 * then one under the temporary folder, which MakePrivateFolder creates or checks. Nothing is
 * cached, so a changed environment shows in the next call.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Utf.h"

namespace platform {

namespace {

// An unset variable and an empty one look the same to the callers; GetEnv keeps them apart.
std::string EnvBytes(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The variable's value when it is an absolute path, else empty.
std::string AbsoluteEnv(const char* name)
{
    std::string v = EnvBytes(name);
    return IsAbsolute(v) ? v : std::string();
}

// $HOME when absolute, else the home folder the password database gives this user.
std::string HomeBytes()
{
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A user without an entry yields a return of 0 with found null, so both are tested. pw_dir
    // points into buf and must be copied before buf goes.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    home = found->pw_dir;
    return IsAbsolute(home) ? home : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::u16string XdgFolder(const char* var, const char* fallback)
{
    std::string v = AbsoluteEnv(var);
    if (!v.empty())
        return FromUtf8(v);
    std::string home = HomeBytes();
    if (home.empty())
        return {};
    return FromUtf8(home + fallback);
}

// $XDG_RUNTIME_DIR, when it is a folder of this user that no one else may enter.
std::string RuntimeFolder()
{
    const std::string dir = AbsoluteEnv("XDG_RUNTIME_DIR");
    struct stat st {};
    // The mask takes in the set-id and sticky bits too, so mode 01700 is refused like 0755.
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0700)
        return {};
    return dir;
}

// "launcher-<uid>" in the temporary folder, made private.
std::string TempPrivateFolder()
{
    // The separator is already there: user 1000 with the default folder gets /tmp/launcher-1000.
    const std::string dir = ToUtf8(GetTempFolder()) + "launcher-" + std::to_string(::geteuid());
    return MakePrivateFolder(FromUtf8(dir)) ? dir : std::string();
}

} // namespace

std::u16string GetModuleFilePath()
{
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0)
        return {};
    // readlink writes no terminating zero; its return value is the only measure of the length.
    buf.resize(static_cast<size_t>(n));
    return FromUtf8(buf);
}

std::u16string GetTempFolder()
{
    std::string t = AbsoluteEnv("TMPDIR");
    if (t.empty())
        t = "/tmp";
    // Callers append names directly, so /var/tmp becomes /var/tmp/ and a value that ends in a
    // slash stays as it is.
    if (t.back() != '/')
        t += '/';
    return FromUtf8(t);
}

std::u16string GetHomeFolder() { return FromUtf8(HomeBytes()); }
std::u16string GetConfigHome() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::u16string GetDataHome() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

// The xdg-user-dir lookup: XDG_DESKTOP_DIR in user-dirs.dirs, with "$HOME/" expanded,
// else $HOME/Desktop.
std::u16string GetDesktopFolder()
{
    std::string home = HomeBytes();
    std::u16string config = GetConfigHome();
    if (!config.empty()) {
        std::ifstream in(ToUtf8(config) + "/user-dirs.dirs");
        std::string line;
        while (std::getline(in, line)) {
            const std::string key = "XDG_DESKTOP_DIR=";
            // The key must start the line, so a commented-out entry is passed over.
            if (line.rfind(key, 0) != 0)
                continue;
            std::string value = line.substr(key.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (value.rfind("$HOME", 0) == 0) {
                if (home.empty())
                    break;
                // The 5 is the length of $HOME: with home /home/u, $HOME/Desk becomes
                // /home/u/Desk.
                value = home + value.substr(5);
            }
            if (!value.empty() && value[0] == '/')
                return FromUtf8(value);
            // The first entry decides; if its value is not absolute, the search ends and the
            // default below is used.
            break;
        }
    }
    if (home.empty())
        return {};
    return FromUtf8(home + "/Desktop");
}

bool MakePrivateFolder(const std::u16string& path)
{
    const std::string dir = ToUtf8(path);
    // A folder that already exists is accepted here and judged by the checks that follow.
    if (dir.empty() || (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST))
        return false;
    // O_NOFOLLOW makes the open fail on a link. The checks and the mode change then use this
    // descriptor, so they concern one folder even if the path is renamed meanwhile.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(dfd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // Also needed for a new folder, since the umask may have taken bits away from the 0700 given
    // to mkdir.
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(dfd, 0700) == 0;
    ::close(dfd);
    return ok;
}

std::u16string GetPrivateFolder()
{
    std::string dir = RuntimeFolder();
    // If this fails as well, dir is empty and so is the result, which callers must test for.
    if (dir.empty())
        dir = TempPrivateFolder();
    return FromUtf8(dir);
}

std::optional<std::u16string> GetEnv(const std::u16string& name)
{
    std::string n = ToUtf8(name);
    // No variable can have an empty name or one with an equals sign, so these count as not set.
    if (n.empty() || n.find('=') != std::string::npos)
        return std::nullopt;
    const char* v = std::getenv(n.c_str());
    if (!v)
        return std::nullopt;
    return FromUtf8(v);
}

} // namespace platform
