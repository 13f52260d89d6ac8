#include "platform/Folders.h"

#include <climits>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "platform/Utf.h"

namespace platform {

namespace {

std::string EnvBytes(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeBytes() { return EnvBytes("HOME"); }

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::u16string XdgFolder(const char* var, const char* fallback)
{
    std::string v = EnvBytes(var);
    if (!v.empty() && v[0] == '/')
        return FromUtf8(v);
    std::string home = HomeBytes();
    if (home.empty())
        return {};
    return FromUtf8(home + fallback);
}

} // namespace

std::u16string GetModuleFilePath()
{
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0)
        return {};
    buf.resize(static_cast<size_t>(n));
    return FromUtf8(buf);
}

std::u16string GetTempFolder()
{
    std::string t = EnvBytes("TMPDIR");
    if (t.empty())
        t = "/tmp";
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
            if (line.rfind(key, 0) != 0)
                continue;
            std::string value = line.substr(key.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (value.rfind("$HOME", 0) == 0) {
                if (home.empty())
                    break;
                value = home + value.substr(5);
            }
            if (!value.empty() && value[0] == '/')
                return FromUtf8(value);
            break;
        }
    }
    if (home.empty())
        return {};
    return FromUtf8(home + "/Desktop");
}

std::optional<std::u16string> GetEnv(const std::u16string& name)
{
    std::string n = ToUtf8(name);
    if (n.empty() || n.find('=') != std::string::npos)
        return std::nullopt;
    const char* v = std::getenv(n.c_str());
    if (!v)
        return std::nullopt;
    return FromUtf8(v);
}

} // namespace platform
