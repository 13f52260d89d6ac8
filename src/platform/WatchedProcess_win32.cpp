#include "platform/WatchedProcess.h"

#include <windows.h>

namespace platform {

struct WatchedProcess::Impl {
    HANDLE process = nullptr;
    HANDLE job = nullptr; // null when the package could not be given a job of its own
    DWORD id = 0;
    bool leaderEnded = false; // the program itself has ended
    bool ended = false;       // and no process of its job runs any more
    ProcessExit exit;
    ~Impl()
    {
        if (process)
            ::CloseHandle(process);
        if (job)
            ::CloseHandle(job); // no kill-on-close limit: what runs goes on
    }
};

WatchedProcess::WatchedProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WatchedProcess::~WatchedProcess() = default; // closing the handles leaves the processes running

std::unique_ptr<WatchedProcess> WatchedProcess::Start(const std::u16string& path, const std::u16string& folder,
                                                      int& error)
{
    error = 0;
    // The file itself, never what a link (a reparse point) planted at its path leads to.
    const DWORD attributes = ::GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = ERROR_CANT_ACCESS_FILE;
        return nullptr;
    }
    // The program is named on its own; the command line is its path alone, quoted, so the
    // package receives no arguments. Hidden window, no inherited handles. It starts
    // suspended and is put into a job of its own before it runs, so that every process it
    // starts is in the job too.
    std::u16string commandLine = u"\"" + path + u"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    auto impl = std::make_unique<Impl>();
    impl->job = ::CreateJobObjectW(nullptr, nullptr);
    if (!::CreateProcessW(reinterpret_cast<const wchar_t*>(path.c_str()),
                          reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                          nullptr, folder.empty() ? nullptr : reinterpret_cast<const wchar_t*>(folder.c_str()),
                          &startup, &info)) {
        error = static_cast<int>(::GetLastError());
        return nullptr;
    }
    impl->process = info.hProcess;
    impl->id = info.dwProcessId;
    // A job the launcher itself runs in may not allow one of ours: then only the package
    // itself is followed.
    if (impl->job && !::AssignProcessToJobObject(impl->job, info.hProcess)) {
        ::CloseHandle(impl->job);
        impl->job = nullptr;
    }
    ::ResumeThread(info.hThread);
    ::CloseHandle(info.hThread);
    return std::unique_ptr<WatchedProcess>(new WatchedProcess(std::move(impl)));
}

bool WatchedProcess::Poll(ProcessExit& exit)
{
    Impl& p = *m_impl;
    if (!p.leaderEnded) {
        // Waiting on the handle, not comparing the code with STILL_ACTIVE, so a package
        // that exits with 259 is not taken for a running one.
        if (::WaitForSingleObject(p.process, 0) == WAIT_TIMEOUT)
            return false;
        DWORD code = 0;
        if (!::GetExitCodeProcess(p.process, &code))
            code = static_cast<DWORD>(-1);
        p.leaderEnded = true;
        p.exit = {false, static_cast<int>(code)};
    }
    if (!p.ended) {
        // What the program started (a self-extractor's second process) is in its job.
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (p.job &&
            ::QueryInformationJobObject(p.job, JobObjectBasicAccountingInformation, &accounting,
                                        sizeof(accounting), nullptr) &&
            accounting.ActiveProcesses > 0)
            return false;
        p.ended = true;
    }
    exit = p.exit;
    return true;
}

void WatchedProcess::Terminate()
{
    if (m_impl->ended)
        return;
    if (m_impl->job)
        ::TerminateJobObject(m_impl->job, 1);
    if (!m_impl->leaderEnded)
        ::TerminateProcess(m_impl->process, 1);
}

std::int64_t WatchedProcess::Id() const { return m_impl->id; }

} // namespace platform
