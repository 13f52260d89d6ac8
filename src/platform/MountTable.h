#pragma once
// POSIX: the drives a mount table names. ListDrives() is this over the running system's
// table (/proc/self/mounts); the table's text can be given as well.

#include <string>
#include <vector>

#include "platform/Machine.h"

namespace platform {

// One entry per mount point, in mount point text order, a later mount over the same point
// taking the place of the earlier one. A fixed drive is a mounted local block device, not
// read-only and not the system root, whose mount point is a folder the user may write to;
// its free space is asked, and only its.
std::vector<DriveFacts> DrivesFromMountTable(const std::string& table);

} // namespace platform
