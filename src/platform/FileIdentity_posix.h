#pragma once
// The identity a status query gives, for the POSIX files that take it from an open file.

#include <sys/stat.h>

#include "platform/FileIdentity.h"

namespace platform {

FileIdentity IdentityOf(const struct stat& st);

} // namespace platform
