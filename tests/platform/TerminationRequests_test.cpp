// Requests from outside to end the program reach the event loop as a readable descriptor
// instead of ending the process (POSIX); Windows has nothing to catch.
#include <gtest/gtest.h>

#include "platform/TerminationRequests.h"

#ifdef _WIN32

TEST(TerminationRequests, NothingIsCaughtOnWindows)
{
    EXPECT_EQ(platform::WatchTerminationRequests(), -1);
    EXPECT_EQ(platform::TakeTerminationRequest(), 0);
}

#else

#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool Readable(int fd, int waitMs)
{
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, waitMs) == 1;
}

// Runs steps in a child process, whose signal handling the test may change; its exit code.
template <typename Steps>
int InChild(Steps steps)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(steps());
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// SIGTERM and SIGHUP, raised here or sent by another process, wake the watcher and leave
// the process running; several pending requests are taken at once.
TEST(TerminationRequests, SignalsWakeTheWatcherInsteadOfEndingTheProcess)
{
    const int code = InChild([] {
        const int fd = platform::WatchTerminationRequests();
        if (fd < 0 || platform::WatchTerminationRequests() != fd || Readable(fd, 0))
            return 1;
        for (const int signal : {SIGTERM, SIGHUP}) {
            if (::raise(signal) != 0 || !Readable(fd, 5000) || platform::TakeTerminationRequest() != signal)
                return 2;
            if (Readable(fd, 0) || platform::TakeTerminationRequest() != 0)
                return 3;
        }
        const pid_t self = ::getpid();
        const int sent = InChild([self] { return ::kill(self, SIGTERM) == 0 && ::kill(self, SIGHUP) == 0 ? 0 : 1; });
        if (sent != 0 || !Readable(fd, 5000))
            return 4;
        ::usleep(100 * 1000);
        const int taken = platform::TakeTerminationRequest();
        return (taken == SIGTERM || taken == SIGHUP) && !Readable(fd, 0) ? 0 : 5;
    });
    EXPECT_EQ(code, 0);
}

// A signal the program was started ignoring (nohup) stays ignored; the other is caught.
TEST(TerminationRequests, ASignalIgnoredFromTheStartStaysIgnored)
{
    const int code = InChild([] {
        ::signal(SIGHUP, SIG_IGN);
        const int fd = platform::WatchTerminationRequests();
        ::raise(SIGHUP);
        if (Readable(fd, 200))
            return 1;
        ::raise(SIGTERM);
        return Readable(fd, 5000) && platform::TakeTerminationRequest() == SIGTERM ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
}

#endif
