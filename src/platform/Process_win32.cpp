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

std::vector<ProcessId> FindProcesses(const NameFilter& wanted)
{
    std::vector<ProcessId> out;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (wanted(reinterpret_cast<const char16_t*>(entry.szExeFile)))
            out.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return out;
}

std::u16string GetCommandLineArguments()
{
    // The program's name ends at its closing quote when it starts with one, else at the
    // first blank; the blanks after it are not part of the arguments.
    const wchar_t* p = ::GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p)
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return reinterpret_cast<const char16_t*>(p);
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
