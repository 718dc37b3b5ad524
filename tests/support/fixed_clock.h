// A log clock that reads whatever time the test sets.
#pragma once

#include <ctime>

#include "log/log_clock.h"

class FixedClock : public LogClock {
 public:
  std::time_t now = 0;
  std::time_t Now() const override { return now; }
};
