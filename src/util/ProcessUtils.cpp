/*
 * Ends processes in two ways that share one course: enable the debug privilege, have the platform
 * list the matches, then end them one by one. If the privilege call fails, nothing is ended.
 */
#include "util/ProcessUtils.h"

#include <chrono>
#include <thread>

#include "platform/Privilege.h"
#include "platform/Process.h"

bool EnablePrivilege(const QString& name) { return platform::EnablePrivilege(name.toStdU16String()); }

void KillProcessByName(const QString& name)
{
    if (name.isEmpty() || !EnablePrivilege(QStringLiteral("SeDebugPrivilege")))
        return;
    const auto wanted = [&name](const std::u16string& known) {
        return QString::fromStdU16String(known).compare(name, Qt::CaseInsensitive) == 0;
    };
    for (const platform::ProcessId id : platform::FindProcesses(wanted)) {
        // Only a successful end is followed by the pause, so the caller's thread is held for at
        // least a second when five processes end.
        if (platform::TerminateProcessById(id))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void KillProcessesRunningFile(const QString& path)
{
    if (path.isEmpty() || !EnablePrivilege(QStringLiteral("SeDebugPrivilege")))
        return;
    const platform::ProcessId self = platform::CurrentProcessId();
    for (const platform::ProcessId id : platform::FindProcessesRunningFile(path.toStdU16String())) {
        // Without the self test, a path naming the launcher's own file would end the launcher in
        // mid-loop.
        if (id != self && platform::TerminateProcessAndGroup(id))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
