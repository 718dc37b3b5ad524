// The line the simulator serves, as the server needs it: wait for input,
// read what has come, write an answer. A descriptor (a pseudo-terminal's
// master side, a TCP client) or a port on the console's serial platform.
#pragma once

#include <cstddef>
#include <cstdint>

class SimLine {
 public:
  enum class Wait { Input, Timeout, Interrupted, Lost };

  virtual ~SimLine() = default;
  // Waits up to `us` microseconds for input.
  virtual Wait WaitForInput(std::int64_t us) = 0;
  static constexpr long kLost = -1;
  static constexpr long kInputEnded = -2;
  // Reads what is waiting (up to `size`): the count (0 when nothing came
  // after all); kInputEnded when the other end sends no more but may still
  // take what is written (a TCP client's half-close); kLost when the line is
  // lost.
  virtual long Read(std::uint8_t* buffer, std::size_t size) = 0;
  // Writes all of it; false when the line is lost.
  virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
};
