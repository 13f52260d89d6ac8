/*
 * Runs a helper program with its standard input and output joined to the test by two pipes. The
 * constructor spawns it, and ReadLine and Wait then work against a deadline on the steady clock.
 * Output read past a line end is kept in m_pending for the next ReadLine. Once Wait has collected
 * the exit status it sets m_ended, which keeps the destructor from signalling a pid that is no
 * longer the child's.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
{
    int in[2], out[2];
    // Close-on-exec keeps the test's own pipe ends out of the child. Holding a copy of its input's
    // write end, the child would never see that input close. The copies made by dup2 as 0 and 1
    // lose the flag and survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        m_pid = pid;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Kept even when the spawn failed, so that the destructor closes them; m_pid then stays -1.
    m_input = in[1];
    m_output = out[0];
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        Wait(5000);
    }
    if (m_input >= 0)
        ::close(m_input);
    if (m_output >= 0)
        ::close(m_output);
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered lines come before the time check, so they are returned even with a timeout of
        // 0. From "one\ntw" the caller gets "one", and "tw" waits for the rest of its line.
        const auto at = m_pending.find('\n');
        if (at != std::string::npos) {
            line = m_pending.substr(0, at);
            m_pending.erase(0, at + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (m_output < 0 || left.count() <= 0)
            return false;
        pollfd p{m_output, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(m_output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // End of output: an unfinished last line stays in m_pending and is not reported.
        if (got <= 0)
            return false;
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
}

int ChildProcess::Wait(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_ended = true;
            // Death by a signal gives -1, as a timeout does. The status can be collected only
            // once, so a further call also gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int RunToEnd(const std::string& program, const std::vector<std::string>& args, int timeoutMs)
{
    ChildProcess child(program, args);
    return child.Started() ? child.Wait(timeoutMs) : -1;
}
