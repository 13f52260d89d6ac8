#include "platform/Process.h"

#include <windows.h>

#include <tlhelp32.h>

namespace platform {

bool StartProcess(const std::u16string& path, const std::u16string& parameters, const std::u16string& folder)
{
    // The program is named on its own; the command line repeats it quoted, then one blank
    // and the parameters exactly as given. No command interpreter is involved.
    std::u16string commandLine = u"\"" + path + u"\" " + parameters;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const BOOL ok = ::CreateProcessW(
        reinterpret_cast<const wchar_t*>(path.c_str()), reinterpret_cast<wchar_t*>(commandLine.data()),
        nullptr, nullptr, FALSE, 0, nullptr,
        folder.empty() ? nullptr : reinterpret_cast<const wchar_t*>(folder.c_str()), &startup, &info);
    if (!ok)
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> out;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        ProcessEntry e;
        e.id = entry.th32ProcessID;
        e.names.push_back(reinterpret_cast<const char16_t*>(entry.szExeFile));
        out.push_back(std::move(e));
    }
    ::CloseHandle(snapshot);
    return out;
}

bool TerminateProcessById(ProcessId id)
{
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
    if (!process)
        return false;
    ::TerminateProcess(process, 0);
    ::CloseHandle(process);
    return true;
}

} // namespace platform
