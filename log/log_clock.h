// The clock the log reads, injected so that tests can fix the time.
#pragma once

#include <ctime>

class LogClock {
 public:
  virtual ~LogClock() = default;
  virtual std::time_t Now() const = 0;
};

// The system's clock.
const LogClock& SystemLogClock();
