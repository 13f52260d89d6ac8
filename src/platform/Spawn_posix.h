#pragma once
// For the POSIX halves of the process facilities only: a program started directly, and
// the collection of a child's end that nobody waits for.

#include <string>
#include <vector>

#include <sys/types.h>

namespace platform {

// Starts file with args (argv[0] first) and the launcher's environment: no descriptors
// inherited beyond 0 to 2, which go to /dev/null when discardOutput is set; signals the
// launcher blocks or ignores are reset; in folder when it is not empty; with ownGroup set,
// as the leader of a new process group (its id is pid), so that what it starts can be
// followed and ended with it. Gives 0 with pid set, or posix_spawn's error number.
int SpawnDirect(const std::string& file, std::vector<std::string> args, const std::string& folder,
                bool discardOutput, bool ownGroup, pid_t& pid);

// Whether a process of the group runs yet. Members that have ended but wait for a parent
// that does not collect them (a zombie) do not count.
bool GroupHasLiveMember(pid_t group);

// Collects the child's end on a thread of its own, so it never lingers as a zombie.
void ReapInBackground(pid_t pid);

} // namespace platform
