#pragma once
// Processes: start a program directly (no command interpreter), list the running ones
// by the names they are known by, end one. No decisions here; matching is the caller's.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using ProcessId = std::int64_t;

// Starts `path` as a new process with the launcher's environment and no inherited handles
// or descriptors, in `folder` (the caller's current folder when empty), and does not wait
// for it. The program receives `parameters` unchanged: POSIX passes it as the one argument
// after the program's path (none when empty); Win32 builds the command line from the
// quoted path, one blank and the parameters. False when the process could not be created.
bool StartProcess(const std::u16string& path, const std::u16string& parameters, const std::u16string& folder);

struct ProcessEntry {
    ProcessId id = 0;
    // File names (no folder) the process is known by: its executable's, and on POSIX also
    // the script's when an interpreter runs a script directly.
    std::vector<std::u16string> names;
};

// The processes visible to the caller at this moment.
std::vector<ProcessEntry> ListProcesses();

// Ends the process at once. False when it could not be reached (gone, not ours).
bool TerminateProcessById(ProcessId id);

} // namespace platform
