#pragma once
// A helper program started for a test (the operator server, openssl) with posix_spawn:
// its standard input and output are pipes to the test, its errors go to the test's.
// QProcess is not used for these because Qt starts programs through clone(), which
// ThreadSanitizer cannot follow: after it, the sanitizer loses what it knew of the test
// process's locks and reports races that are none.

#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    // Starts program (found on PATH) with args; Started() tells whether it runs.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess(); // kills it and waits for it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // One line of its output, without the line end; false at its end or after timeoutMs.
    bool ReadLine(std::string& line, int timeoutMs);
    // Waits for its end; its exit status, or -1 when it did not end normally in time.
    int Wait(int timeoutMs);

private:
    pid_t m_pid = -1;
    int m_input = -1;  // our end of its standard input
    int m_output = -1; // our end of its standard output
    std::string m_pending;
    bool m_ended = false;
};

// Runs program with args to its end; its exit status, or -1.
int RunToEnd(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 60000);
