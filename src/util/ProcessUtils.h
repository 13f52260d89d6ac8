#pragma once
// Ending other processes by name or by the file they run, and the privilege that takes on
// platforms with tokens.

#include <QString>

// Enables the named privilege in the program's own token; true when the adjustment call
// succeeded (not whether the account holds it). Always true where there is no token.
bool EnablePrivilege(const QString& name);

// Ends every process known by the file name `name` (no folder), compared without regard
// to case, pausing 200 ms after each one ended so it is gone when this returns. The
// launcher itself is not excluded. An empty name ends nothing.
void KillProcessByName(const QString& name);

// Ends every process that runs the very file at `path` (not merely one of the same name),
// and what such a process started as the leader of its own process group, pausing 200 ms
// after each one ended as KillProcessByName does. The launcher itself is never ended.
void KillProcessesRunningFile(const QString& path);
