#include "platform/WatchedProcess.h"

#include <windows.h>

namespace platform {

struct WatchedProcess::Impl {
    HANDLE process = nullptr;
    DWORD id = 0;
    bool ended = false;
    ProcessExit exit;
    ~Impl()
    {
        if (process)
            ::CloseHandle(process);
    }
};

WatchedProcess::WatchedProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WatchedProcess::~WatchedProcess() = default; // closing the handle leaves the process running

std::unique_ptr<WatchedProcess> WatchedProcess::Start(const std::u16string& path, int& error)
{
    error = 0;
    // The program is named on its own; the command line is its path alone, quoted, so the
    // package receives no arguments. Hidden window, no inherited handles, creation flags 0.
    std::u16string commandLine = u"\"" + path + u"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(reinterpret_cast<const wchar_t*>(path.c_str()),
                          reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
        error = static_cast<int>(::GetLastError());
        return nullptr;
    }
    ::CloseHandle(info.hThread);
    auto impl = std::make_unique<Impl>();
    impl->process = info.hProcess;
    impl->id = info.dwProcessId;
    return std::unique_ptr<WatchedProcess>(new WatchedProcess(std::move(impl)));
}

bool WatchedProcess::Poll(ProcessExit& exit)
{
    if (!m_impl->ended) {
        // Waiting on the handle, not comparing the code with STILL_ACTIVE, so a package
        // that exits with 259 is not taken for a running one.
        if (::WaitForSingleObject(m_impl->process, 0) == WAIT_TIMEOUT)
            return false;
        DWORD code = 0;
        if (!::GetExitCodeProcess(m_impl->process, &code))
            code = static_cast<DWORD>(-1);
        m_impl->ended = true;
        m_impl->exit = {false, static_cast<int>(code)};
    }
    exit = m_impl->exit;
    return true;
}

std::int64_t WatchedProcess::Id() const { return m_impl->id; }

} // namespace platform
