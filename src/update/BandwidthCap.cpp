#include "update/BandwidthCap.h"

#include <algorithm>

namespace {

// What the bucket holds at most: a tenth of a second of the rate, so a pause is not made
// up for by a burst that would show in the speed.
constexpr double kBucketSeconds = 0.1;

} // namespace

void BandwidthCap::SetRate(std::int64_t bytesPerSecond)
{
    const std::lock_guard lock(m_lock);
    m_rate = std::max<std::int64_t>(bytesPerSecond, 0);
    m_tokens = 0;
    m_started = false;
}

std::int64_t BandwidthCap::Rate() const
{
    const std::lock_guard lock(m_lock);
    return m_rate;
}

BandwidthCap::Clock::duration BandwidthCap::Take(std::int64_t bytes, Clock::time_point now)
{
    const std::lock_guard lock(m_lock);
    if (m_rate <= 0)
        return Clock::duration::zero();
    const double rate = static_cast<double>(m_rate);
    if (!m_started) {
        // It starts empty: the first second brings no more than the rate either.
        m_started = true;
        m_last = now;
        m_tokens = 0;
    }
    if (now > m_last) {
        const double seconds = std::chrono::duration<double>(now - m_last).count();
        m_tokens = std::min(rate * kBucketSeconds, m_tokens + seconds * rate);
        m_last = now;
    }
    m_tokens -= static_cast<double>(bytes);
    if (m_tokens >= 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(-m_tokens / rate));
}
