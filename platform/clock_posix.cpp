#include <time.h>

#include <cerrno>

#include "platform/clock.h"

void PauseMs(std::uint32_t ms) {
  // The whole pause: a signal that interrupts it does not shorten it.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
