#include "platform/Folders.h"

#include <shlobj.h>
#include <windows.h>

namespace platform {

namespace {
std::u16string FromWide(const wchar_t* p) { return std::u16string(reinterpret_cast<const char16_t*>(p)); }
} // namespace

std::u16string GetModuleFilePath()
{
    wchar_t buf[32768] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, buf, 32768);
    return n ? FromWide(buf) : std::u16string();
}

std::u16string GetTempFolder()
{
    wchar_t buf[MAX_PATH + 1] = {};
    return ::GetTempPathW(MAX_PATH + 1, buf) ? FromWide(buf) : std::u16string();
}

std::u16string GetDesktopFolder()
{
    wchar_t buf[MAX_PATH] = {};
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &pidl))) {
        ::SHGetPathFromIDListW(pidl, buf);
        ::CoTaskMemFree(pidl);
    }
    return FromWide(buf);
}

std::u16string GetHomeFolder() { return GetEnv(u"userprofile").value_or(std::u16string()); }
std::u16string GetConfigHome() { return GetEnv(u"APPDATA").value_or(std::u16string()); }
std::u16string GetDataHome()
{
    auto profile = GetEnv(u"userprofile");
    return profile ? *profile + u"\\AppData\\LocalLow" : std::u16string();
}

// The user's own temporary folder lies in the profile, which other users may not enter.
std::u16string GetPrivateFolder()
{
    std::u16string temp = GetTempFolder();
    while (!temp.empty() && (temp.back() == u'\\' || temp.back() == u'/'))
        temp.pop_back();
    return temp;
}

// A new folder inherits the profile's protection; an existing one must be a real folder.
bool MakePrivateFolder(const std::u16string& path)
{
    const auto* p = reinterpret_cast<const wchar_t*>(path.c_str());
    if (path.empty() || (!::CreateDirectoryW(p, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS))
        return false;
    const DWORD attributes = ::GetFileAttributesW(p);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::optional<std::u16string> GetEnv(const std::u16string& name)
{
    const auto* n = reinterpret_cast<const wchar_t*>(name.c_str());
    std::wstring value;
    for (;;) { // again when the value grew between the calls
        const DWORD size = static_cast<DWORD>(value.size());
        ::SetLastError(ERROR_SUCCESS);
        const DWORD got = ::GetEnvironmentVariableW(n, value.data(), size);
        if (got == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::u16string(); // set, and empty
        }
        if (got < size) {
            value.resize(got);
            return std::u16string(value.begin(), value.end());
        }
        value.assign(got, L'\0'); // got: the size needed, its terminating zero included
    }
}

} // namespace platform
