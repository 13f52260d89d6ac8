#include "platform/Process.h"

#include <windows.h>

#include <tlhelp32.h>

namespace platform {

namespace {

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity& other) const
    {
        return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
    }
};

// The identity of the file at path, opened for no access at all. With noFollow a reparse
// point there (a link) gives none instead of what it leads to.
bool IdentityOf(const wchar_t* path, bool noFollow, FileIdentity& id)
{
    const HANDLE file =
        ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(file, &info) &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(noFollow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
    ::CloseHandle(file);
    if (ok)
        id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

} // namespace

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

std::vector<ProcessId> FindProcessesRunningFile(const std::u16string& path)
{
    std::vector<ProcessId> out;
    FileIdentity wanted;
    if (path.empty() || !IdentityOf(reinterpret_cast<const wchar_t*>(path.c_str()), true, wanted))
        return out;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return out;
    std::vector<wchar_t> image(32768);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        DWORD size = static_cast<DWORD>(image.size());
        const bool named = ::QueryFullProcessImageNameW(process, 0, image.data(), &size);
        ::CloseHandle(process);
        FileIdentity id;
        if (named && IdentityOf(image.data(), false, id) && id == wanted)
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

ProcessId CurrentProcessId() { return ::GetCurrentProcessId(); }

// A process's children are not its own on Win32: only the process itself is ended.
bool TerminateProcessAndGroup(ProcessId id) { return TerminateProcessById(id); }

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
