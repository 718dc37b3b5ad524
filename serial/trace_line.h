// One line of a frame trace: local time to the microsecond, a direction
// word, the bytes in hex. "12:00:01.123456 tx 02 83 02 81 51 A9"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string TraceLine(const char* direction, const std::uint8_t* bytes, std::size_t count);
