#include "platform/WatchedProcess.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Spawn_posix.h"
#include "platform/Utf.h"

namespace platform {

struct WatchedProcess::Impl {
    pid_t pid = 0;
    bool ended = false;
    ProcessExit exit;
};

WatchedProcess::WatchedProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WatchedProcess::~WatchedProcess()
{
    if (!m_impl->ended)
        ReapInBackground(m_impl->pid);
}

std::unique_ptr<WatchedProcess> WatchedProcess::Start(const std::u16string& path, int& error)
{
    error = 0;
    const std::string file = ToUtf8(path);
    if (file.empty()) {
        error = ENOENT;
        return nullptr;
    }
    if (::chmod(file.c_str(), S_IRWXU) != 0) {
        error = errno;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // A file just written may still be open for writing in a child that another thread
    // forked meanwhile, until that child execs; the kernel refuses to run it until then.
    int rc = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        rc = SpawnDirect(file, {file}, std::string(), true, impl->pid);
        if (rc != ETXTBSY)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (rc != 0) {
        error = rc;
        return nullptr;
    }
    return std::unique_ptr<WatchedProcess>(new WatchedProcess(std::move(impl)));
}

bool WatchedProcess::Poll(ProcessExit& exit)
{
    if (!m_impl->ended) {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(m_impl->pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0)
            return false;
        m_impl->ended = true;
        if (r < 0) {
            m_impl->exit = {false, -1}; // collected elsewhere: the status is lost
        } else if (WIFSIGNALED(status)) {
            m_impl->exit = {true, WTERMSIG(status)};
        } else {
            m_impl->exit = {false, WEXITSTATUS(status)};
        }
    }
    exit = m_impl->exit;
    return true;
}

std::int64_t WatchedProcess::Id() const { return m_impl->pid; }

} // namespace platform
