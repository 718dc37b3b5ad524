// One monotonic clock for every program, and a plain pause.
#pragma once

#include <cstdint>
#include <ctime>

// Time on a clock that only goes forward, from an arbitrary start.
std::int64_t MonotonicMs();
std::int64_t MonotonicUs();

// `when` as local time; false when the system cannot tell it.
bool LocalTime(std::time_t when, std::tm& out);

// Sleeps `ms` milliseconds (on Windows to the system's timer resolution,
// about 15.6 ms unless a program has asked for finer).
void PauseMs(std::uint32_t ms);
