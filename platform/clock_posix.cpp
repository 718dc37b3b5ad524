#include <time.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/stop_signals.h"

bool LocalTime(std::time_t when, std::tm& out) { return localtime_r(&when, &out) != nullptr; }

void PauseMs(std::uint32_t ms) {
  // The whole pause: a signal that interrupts it does not shorten it, unless
  // it asks the run to stop.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && RetryAfterInterrupt()) {
  }
}
