#pragma once
// Privileges of the program's own access token.

#include <string>

namespace platform {

// Enables the named privilege (Win32: "SeDebugPrivilege" and the like). True when the
// adjustment call succeeded, even if the account does not hold the privilege. POSIX has
// no token to adjust: always true.
bool EnablePrivilege(const std::u16string& name);

} // namespace platform
