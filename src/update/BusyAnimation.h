#pragma once
// The busy bar of the update window: a position that jumps forward by a random step every
// tick and starts again from 0 once it has passed the end. One position for the whole
// process, as the bar's owner keeps no position of its own.

#include <cstdint>

// The step for a tick in the second `seconds`: the generator is seeded with the time, so
// every tick within one second makes the same step. Three draws r1, r2, r3 (0..32767) of
// the classic C runtime generator give r1 % 5 + (r2 % 80) * r3 / 32767, so 0 to 83.
int BusyStep(std::uint32_t seconds);

// Adds step to position and gives what the bar shows: the position, or 100 once it is
// above 100, after which the position starts again at 0.
int AdvanceBusyPosition(int& position, int step);

// The same on the process's one busy position, with the step of the current second.
int NextBusyBarPosition();
