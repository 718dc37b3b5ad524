// A line on a port of the console's own serial platform: a local device
// (a COM port on Windows, a tty on Linux) or a network line. Waits in the
// platform's poll pauses, asked for a millisecond each: on Windows a pause
// lasts to the system's timer tick, about 15.6 ms unless some program has
// raised the timer's resolution, so answers may come that much later there.
#pragma once

#include "serial/comm.h"
#include "sim/sim_line.h"

class PortLine : public SimLine {
 public:
  explicit PortLine(TAVO_WindowsComm& port) : port_(port) {}
  Wait WaitForInput(std::int64_t us) override;
  long Read(std::uint8_t* buffer, std::size_t size) override;
  bool Write(const std::uint8_t* bytes, std::size_t count) override;

 private:
  TAVO_WindowsComm& port_;
};
