#include "platform/WatchedProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Spawn_posix.h"
#include "platform/Utf.h"

namespace platform {

namespace {

// How often a group that the system still lists is searched for a member that runs: its
// remaining members may all be ended ones that nobody collects.
constexpr std::chrono::milliseconds kGroupSearchPause(500);

// Makes the file itself executable for the user: opened without following a link, its
// mode set through the descriptor. Gives 0 or the error number.
int MakeExecutable(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    int rc = 0;
    if (::fstat(fd, &st) != 0)
        rc = errno;
    else if (!S_ISREG(st.st_mode))
        rc = EACCES;
    else if (::fchmod(fd, S_IRWXU) != 0)
        rc = errno;
    ::close(fd);
    return rc;
}

} // namespace

struct WatchedProcess::Impl {
    pid_t pid = 0;            // also the id of its process group
    bool leaderEnded = false; // the program itself has ended and been collected
    bool ended = false;       // and nothing of its group runs any more
    ProcessExit exit;
    std::chrono::steady_clock::time_point nextGroupSearch;
};

WatchedProcess::WatchedProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WatchedProcess::~WatchedProcess()
{
    if (!m_impl->leaderEnded)
        ReapInBackground(m_impl->pid);
}

std::unique_ptr<WatchedProcess> WatchedProcess::Start(const std::u16string& path, const std::u16string& folder,
                                                      int& error)
{
    error = 0;
    const std::string file = ToUtf8(path);
    if (file.empty()) {
        error = ENOENT;
        return nullptr;
    }
    if ((error = MakeExecutable(file)) != 0)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    // A file just written may still be open for writing in a child that another thread
    // forked meanwhile, until that child execs; the kernel refuses to run it until then.
    int rc = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        rc = SpawnDirect(file, {file}, ToUtf8(folder), true, true, impl->pid);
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
    Impl& p = *m_impl;
    if (!p.leaderEnded) {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(p.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0)
            return false;
        p.leaderEnded = true;
        if (r < 0) {
            p.exit = {false, -1}; // collected elsewhere: the status is lost
        } else if (WIFSIGNALED(status)) {
            p.exit = {true, WTERMSIG(status)};
        } else {
            p.exit = {false, WEXITSTATUS(status)};
        }
    }
    if (!p.ended) {
        // What the program started (a self-extractor's second process) is in its group.
        if (::kill(-p.pid, 0) == 0 || errno != ESRCH) {
            const auto now = std::chrono::steady_clock::now();
            if (now < p.nextGroupSearch)
                return false;
            p.nextGroupSearch = now + kGroupSearchPause;
            if (GroupHasLiveMember(p.pid))
                return false;
        }
        p.ended = true;
    }
    exit = p.exit;
    return true;
}

void WatchedProcess::Terminate()
{
    // The group's id stays taken while the program is uncollected or any member remains,
    // so the signal reaches nothing but the package's own processes.
    if (m_impl->ended)
        return;
    ::kill(-m_impl->pid, SIGKILL);
    if (!m_impl->leaderEnded)
        ::kill(m_impl->pid, SIGKILL); // in case it left its group
}

std::int64_t WatchedProcess::Id() const { return m_impl->pid; }

} // namespace platform
