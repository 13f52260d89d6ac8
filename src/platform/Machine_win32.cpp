/*
 * Gathers machine facts from Win32 calls, each function on its own with no shared state. Failed
 * queries show as an empty list or string, a false return, or for UsableCores a fallback to the
 * system's processor count.
 */
#include "platform/Machine.h"

#include <windows.h>

namespace platform {

std::vector<DriveFacts> ListDrives()
{
    std::vector<DriveFacts> out;
    wchar_t roots[1024] = {};
    DWORD n = ::GetLogicalDriveStringsW(1024, roots);
    // A result above the buffer size is the length needed, not a length written.
    if (n == 0 || n > 1024)
        return out;
    // The buffer holds null-terminated roots one after another, closed by an empty string, as in
    // "C:\", "D:\", "".
    for (const wchar_t* p = roots; *p; p += wcslen(p) + 1) {
        DriveFacts d;
        d.root.assign(p, p + wcslen(p));
        d.fixed = ::GetDriveTypeW(p) == DRIVE_FIXED;
        ULARGE_INTEGER avail{};
        if (d.fixed && ::GetDiskFreeSpaceExW(p, &avail, nullptr, nullptr)) {
            d.freeKnown = true;
            d.freeBytes = avail.QuadPart;
        }
        out.push_back(d);
    }
    return out;
}

std::u16string GetSystemRoot()
{
    wchar_t buf[MAX_PATH] = {};
    if (!::GetSystemDirectoryW(buf, MAX_PATH))
        return {};
    std::u16string s(buf, buf + wcslen(buf));
    auto slash = s.find(u'\\');
    // Keeps the text through the first backslash: "C:\Windows\system32" has it at index 2, so
    // three characters remain, "C:\".
    return slash == std::u16string::npos ? s : s.substr(0, slash + 1);
}

bool GetOsVersionNumbers(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build)
{
    HMODULE ntdll = ::LoadLibraryW(L"ntdll.dll");
    if (!ntdll)
        return false;
    using Fn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
    auto fn =
        reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
    if (fn) {
        DWORD a = 0, b = 0, c = 0;
        fn(&a, &b, &c);
        major = a;
        minor = b;
        build = c;
    }
    ::FreeLibrary(ntdll);
    return fn != nullptr;
}

unsigned UsableCores()
{
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, giving 3.
        for (; process; process &= process - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

} // namespace platform
