#pragma once
// Ends the test program with a message when a test that checks for a hang has not got
// past the point within the given time, so a hang fails with its reason instead of the
// test runner's time-out.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

class Watchdog {
public:
    Watchdog(int seconds, std::string what) : m_what(std::move(what))
    {
        // Polls a flag rather than waiting on a condition variable with a time-out: GCC 12's
        // ThreadSanitizer does not see pthread_cond_clockwait release the mutex and reports
        // the flag's read as a race.
        m_thread = std::thread([this, seconds] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!m_done.load()) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    std::fprintf(stderr, "HANG: %s\n", m_what.c_str());
                    std::_Exit(3);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~Watchdog()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::string m_what;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
