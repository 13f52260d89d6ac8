#pragma once
// Waiting in tests with the event loop running, so windows, timers and queued messages
// go on meanwhile.

#include <functional>

// Runs the event loop until pred() holds or the time is up; gives pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 20000);
// Runs the event loop for the given time.
void Spin(int ms);
