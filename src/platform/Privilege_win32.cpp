/*
 * Switches on one named privilege in the current process's token by translating the name to its
 * LUID and adjusting the token with it.
 */
#include "platform/Privilege.h"

#include <windows.h>

namespace platform {

bool EnablePrivilege(const std::u16string& name)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    // Stays false when the name lookup fails; the token is closed on that path too.
    bool ok = false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (::LookupPrivilegeValueW(nullptr, reinterpret_cast<const wchar_t*>(name.c_str()),
                                &privileges.Privileges[0].Luid))
        ok = ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
    ::CloseHandle(token);
    return ok;
}

} // namespace platform
