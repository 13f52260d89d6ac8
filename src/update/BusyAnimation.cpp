#include "update/BusyAnimation.h"

#include <ctime>

namespace {

// The linear congruential generator of the Microsoft C runtime (rand, 15-bit results), so
// the animation is the same wherever the launcher runs.
class RuntimeRandom {
public:
    explicit RuntimeRandom(std::uint32_t seed) : m_state(seed) {}
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

private:
    std::uint32_t m_state;
};

int g_busyPosition = 0; // the window's thread only

} // namespace

int BusyStep(std::uint32_t seconds)
{
    RuntimeRandom random(seconds);
    const int r1 = random.Next();
    const int r2 = random.Next();
    const int r3 = random.Next();
    return r1 % 5 + (r2 % 80) * r3 / 32767;
}

int AdvanceBusyPosition(int& position, int step)
{
    position += step;
    const int shown = position > 100 ? 100 : position;
    if (position > 100)
        position = 0;
    return shown;
}

int NextBusyBarPosition()
{
    return AdvanceBusyPosition(g_busyPosition, BusyStep(static_cast<std::uint32_t>(std::time(nullptr))));
}
