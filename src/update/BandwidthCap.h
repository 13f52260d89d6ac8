#pragma once
// The download rate cap shared by the workers of a queue: a token bucket that every body
// piece draws on before it is written. A piece may take more than there is; whoever takes
// it then waits until the bucket has refilled what was missing, so the bytes taken over any
// stretch of time stay within the rate plus one bucket. The bucket starts empty and holds
// a tenth of a second of the rate. Thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>

class BandwidthCap {
public:
    using Clock = std::chrono::steady_clock;

    // 0 or less: no cap.
    void SetRate(std::int64_t bytesPerSecond);
    std::int64_t Rate() const;

    // Takes bytes at `now`; gives how long the taker must wait before going on (zero when
    // within the rate, and always without a cap).
    Clock::duration Take(std::int64_t bytes, Clock::time_point now = Clock::now());

private:
    mutable std::mutex m_lock;
    std::int64_t m_rate = 0;
    double m_tokens = 0; // may fall below zero: bytes taken ahead of the rate
    Clock::time_point m_last{};
    bool m_started = false;
};
