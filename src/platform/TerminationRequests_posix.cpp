/*
 * Turns SIGTERM and SIGHUP into bytes on a non-blocking socket pair: the handler writes to one
 * end, and the event loop watches and drains the other. The first watch call installs it all;
 * before that, taking a request gives 0.
 */
#include "platform/TerminationRequests.h"

#include <cerrno>
#include <csignal>
#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// [0] written by the handler, [1] watched by the event loop; both non-blocking.
int g_pair[2] = {-1, -1};
std::once_flag g_once;

extern "C" void OnTerminationSignal(int signal)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Only async-signal-safe calls here. A full buffer already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &number, 1);
    errno = saved;
}

void Install()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    // Set before any handler is installed, since a signal may arrive at once and the handler
    // writes to g_pair[0].
    g_pair[0] = pair[0];
    g_pair[1] = pair[1];
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

int WatchTerminationRequests()
{
    std::call_once(g_once, Install);
    return g_pair[1];
}

int TakeTerminationRequest()
{
    if (g_pair[1] < 0)
        return 0;
    int last = 0;
    unsigned char numbers[64];
    ssize_t n = 0;
    // Drains until read fails with EAGAIN; waiting bytes 1, 15 give 15.
    while ((n = ::read(g_pair[1], numbers, sizeof numbers)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            last = numbers[n - 1];
    }
    return last;
}

} // namespace platform
