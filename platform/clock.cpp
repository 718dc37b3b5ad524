/*
 * Reads the steady clock; milliseconds are cut, not rounded: 1999 us gives 1.
 */
#include "platform/clock.h"

#include <chrono>

std::int64_t MonotonicUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t MonotonicMs() { return MonotonicUs() / 1000; }
