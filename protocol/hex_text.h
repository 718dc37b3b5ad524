// Bytes as text: two-digit upper-case hex separated by single spaces, the
// form frames are shown in everywhere (client output, traces, tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string HexString(const std::uint8_t* bytes, std::size_t count);
std::string HexString(const std::vector<std::uint8_t>& bytes);
