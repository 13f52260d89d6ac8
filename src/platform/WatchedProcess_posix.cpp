#include "platform/WatchedProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Utf.h"

extern char** environ;

namespace platform {

struct WatchedProcess::Impl {
    pid_t pid = 0;
    bool ended = false;
    ProcessExit exit;
};

namespace {

int Spawn(const std::string& file, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Signals the launcher blocks or ignores stay out of the package.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char* argv[] = {const_cast<char*>(file.c_str()), nullptr};
    const int rc = ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv, environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc;
}

} // namespace

WatchedProcess::WatchedProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WatchedProcess::~WatchedProcess()
{
    if (m_impl->ended)
        return;
    const pid_t pid = m_impl->pid;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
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
        rc = Spawn(file, impl->pid);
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
