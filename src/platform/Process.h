#pragma once
// Processes: start a program directly (no command interpreter), find the running ones
// by the names they are known by, end one, and the text this process was started with.
// No decisions here; matching is the caller's.

#include <cstdint>
#include <functional>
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

// Decides whether a file name (no folder) is the one searched for.
using NameFilter = std::function<bool(const std::u16string& name)>;

// The running processes known by a name that `wanted` accepts: the file name of their
// executable, or on POSIX that of the script an interpreter runs directly. POSIX looks
// only at the calling user's processes, and reads the first bytes of a script only when
// `wanted` has accepted its file name, never waiting on the file.
std::vector<ProcessId> FindProcesses(const NameFilter& wanted);

// The text this process was started with after its program's name: on Win32 the rest of
// the command line, on POSIX the arguments joined by single blanks.
std::u16string GetCommandLineArguments();

// Ends the process at once. False when it could not be reached (gone, not ours).
bool TerminateProcessById(ProcessId id);

} // namespace platform
