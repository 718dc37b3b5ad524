/*
 * Lets the server wait on, read and write an open serial port, asking the platform how many bytes
 * are queued so that a read requests no more than has arrived.
 */
#include "sim/port_line.h"

#include "platform/clock.h"

SimLine::Wait PortLine::WaitForInput(std::int64_t us) {
  const std::int64_t deadline = MonotonicUs() + us;
  for (;;) {
    std::uint32_t waiting = 0;
    if (port_.Platform().ClearErrors(port_.m_hComm, waiting) && waiting > 0) return Wait::Input;
    // A line that has gone fails a read of nothing.
    std::uint32_t got = 0;
    if (!port_.Platform().Read(port_.m_hComm, nullptr, 0, got)) return Wait::Lost;
    // Checked only after a look at the port, so a wait of 0 still finds input already there.
    const std::int64_t left = deadline - MonotonicUs();
    if (left <= 0) return Wait::Timeout;
    port_.Platform().PollPause(port_.m_hComm, 1);
  }
}

long PortLine::Read(std::uint8_t* buffer, std::size_t size) {
  std::uint32_t waiting = 0;
  if (!port_.Platform().ClearErrors(port_.m_hComm, waiting)) return kLost;
  // With 10 bytes waiting and room for 4096, this asks for 10.
  const std::uint32_t want = waiting < size ? waiting : static_cast<std::uint32_t>(size);
  std::uint32_t got = 0;
  if (!port_.Platform().Read(port_.m_hComm, buffer, want, got)) return kLost;
  return static_cast<long>(got);
}

bool PortLine::Write(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t written = 0;
  return port_.Write(bytes, static_cast<std::uint32_t>(count), written);
}
