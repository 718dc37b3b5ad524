// The reading rule of a channel edit: leading blanks skipped, a sign
// accepted, text after the number ignored; no number, or one above 255, is
// refused. The low 8 bits are kept, so -5 reads as 251.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

constexpr std::size_t CHANNEL_EDIT_MAX_CHARS = 63;

std::optional<std::uint8_t> ReadChannelNumber(const std::string& text);
