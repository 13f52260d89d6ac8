#include "platform/Privilege.h"

namespace platform {

// Whether a process may be signalled is decided by its owner; nothing to switch on.
bool EnablePrivilege(const std::u16string&) { return true; }

} // namespace platform
