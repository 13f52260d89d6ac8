#include "update/TransferRate.h"

void TransferRate::Reset(std::int64_t nowMs)
{
    m_arrivals.clear();
    m_arrivals.push_back({nowMs, 0});
}

void TransferRate::Add(std::int64_t nowMs, std::int64_t bytes)
{
    if (bytes <= 0)
        return;
    if (m_arrivals.empty())
        m_arrivals.push_back({nowMs, 0});
    if (m_arrivals.size() > 1 && m_arrivals.back().at == nowMs)
        m_arrivals.back().bytes += bytes;
    else
        m_arrivals.push_back({nowMs, bytes});
}

std::int64_t TransferRate::BytesPerSecond(std::int64_t nowMs)
{
    // Keep one arrival at or before the window's start as the anchor.
    const std::int64_t start = nowMs - m_windowMs;
    while (m_arrivals.size() > 1 && m_arrivals[1].at <= start)
        m_arrivals.pop_front();
    if (m_arrivals.size() < 2)
        return 0;
    const std::int64_t anchor = m_arrivals.front().at;
    const std::int64_t last = m_arrivals.back().at;
    const std::int64_t count = static_cast<std::int64_t>(m_arrivals.size()) - 1;
    std::int64_t bytes = 0;
    for (std::size_t i = 1; i < m_arrivals.size(); ++i)
        bytes += m_arrivals[i].bytes;
    // The span runs from the anchor to the last arrival, or, once the next chunk is later
    // than the mean gap between chunks, to now less that gap: (now - anchor) - (last - anchor) / count,
    // kept in whole numbers by scaling with count.
    std::int64_t spanScaled = (last - anchor) * count;
    if ((nowMs - last) * count > last - anchor)
        spanScaled = (nowMs - anchor) * count - (last - anchor);
    if (spanScaled <= 0)
        return 0;
    return bytes * count * 1000 / spanScaled;
}
