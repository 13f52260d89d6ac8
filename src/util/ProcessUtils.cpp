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
    for (const platform::ProcessEntry& process : platform::ListProcesses()) {
        bool match = false;
        for (const std::u16string& known : process.names)
            match = match || QString::fromStdU16String(known).compare(name, Qt::CaseInsensitive) == 0;
        if (match && platform::TerminateProcessById(process.id))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
