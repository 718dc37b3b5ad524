// Bytes as text: two-digit upper-case hex separated by single spaces, the
// form frames are shown in everywhere (client output, traces, tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

std::string HexString(const std::uint8_t* bytes, std::size_t count);
std::string HexString(const std::vector<std::uint8_t>& bytes);

// One hex byte token: one or two hex digits, optionally 0x-prefixed.
std::optional<std::uint8_t> ParseHexByte(const std::string& token);

// The bytes of a text of hex tokens separated by blanks ("02 85 0x03"), each
// as ParseHexByte reads it; nullopt for any other token.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text);
