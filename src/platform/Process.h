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

// The running processes that run the very file at `path`, compared as files and not by
// name (a copy elsewhere or another program of the same name is not that file): as their
// executable, or on POSIX as the script that an interpreter named by the file's "#!" line
// runs directly. A link at the path leads to none: it is not a file the caller saved.
// POSIX looks only at the calling user's processes. The caller itself is not left out.
std::vector<ProcessId> FindProcessesRunningFile(const std::u16string& path);

// The text this process was started with after its program's name: on Win32 the rest of
// the command line, on POSIX the arguments joined by single blanks.
std::u16string GetCommandLineArguments();

ProcessId CurrentProcessId();

// Ends the process at once. False when it could not be reached (gone, not ours).
bool TerminateProcessById(ProcessId id);

// Ends the process at once and, on POSIX, the process group it leads when it leads one
// (never the caller's own group), so that what it started goes with it. False when it
// could not be reached.
bool TerminateProcessAndGroup(ProcessId id);

} // namespace platform
