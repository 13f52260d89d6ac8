#pragma once
// The speed of a transfer averaged over a sliding window of a few seconds, from the times
// and sizes of the chunks as they arrive. A steady transfer gives a steady figure whatever
// its chunk size: the bytes are divided by the time between the chunk before the window
// and the last one, not by the window's length. When chunks stop coming the figure falls
// as the time since the last one outgrows the usual gap, and is 0 once the window holds none.

#include <cstdint>
#include <deque>

class TransferRate {
public:
    explicit TransferRate(std::int64_t windowMs = 5000) : m_windowMs(windowMs) {}

    // Starts afresh at nowMs (the start of the transfer counts as the first arrival).
    void Reset(std::int64_t nowMs);

    // bytes arrived at nowMs; nothing taken back counts (bytes <= 0 are ignored).
    void Add(std::int64_t nowMs, std::int64_t bytes);

    // Bytes per second at nowMs, cut toward zero.
    std::int64_t BytesPerSecond(std::int64_t nowMs);

private:
    struct Arrival {
        std::int64_t at;
        std::int64_t bytes;
    };
    std::int64_t m_windowMs;
    // The newest arrival at or before the window's start (the anchor), then those inside it.
    std::deque<Arrival> m_arrivals;
};
