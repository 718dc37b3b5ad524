// One monotonic clock for every program, and a plain pause.
#pragma once

#include <cstdint>

// Time on a clock that only goes forward, from an arbitrary start.
std::int64_t MonotonicMs();
std::int64_t MonotonicUs();

// Sleeps `ms` milliseconds (on Windows to the system's timer resolution,
// about 15.6 ms unless a program has asked for finer).
void PauseMs(std::uint32_t ms);
