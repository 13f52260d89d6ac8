#pragma once
// The rule that ends a trickle: a body whose bytes come slower on average than a given
// rate over a whole window fails as one that stalled, though it is never idle for long.
// Windows follow one another from the start of the transfer; the rule is judged when a
// window has passed, over the time that actually passed. Plain C++, shared by both halves
// of HttpConnection.

#include <chrono>
#include <cstdint>

namespace platform {

class LowSpeedRule {
public:
    using Clock = std::chrono::steady_clock;

    // A window of 0 (or less) turns the rule off.
    LowSpeedRule(long windowMs = 0, long bytesPerSecond = 0) : m_windowMs(windowMs), m_rate(bytesPerSecond) {}

    // The first window starts now, with `received` bytes of the body so far.
    void Start(Clock::time_point now, std::int64_t received)
    {
        m_windowStart = now;
        m_startReceived = received;
    }

    // True when a whole window has passed since the last one started and its bytes stay
    // below the rate over that time; otherwise a window that has passed is followed by the
    // next from now.
    bool TooSlow(Clock::time_point now, std::int64_t received)
    {
        if (m_windowMs <= 0)
            return false;
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - m_windowStart).count();
        if (elapsedMs < m_windowMs)
            return false;
        const std::int64_t wanted = static_cast<std::int64_t>(m_rate) * elapsedMs / 1000;
        if (received - m_startReceived < wanted)
            return true;
        Start(now, received);
        return false;
    }

private:
    long m_windowMs;
    long m_rate;
    Clock::time_point m_windowStart = Clock::now();
    std::int64_t m_startReceived = 0;
};

} // namespace platform
