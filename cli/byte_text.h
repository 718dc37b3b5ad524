// Text forms of bytes for the command-line client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A number 0 to 255, decimal or 0x-prefixed hex; nothing else.
std::optional<std::uint8_t> ParseByteNumber(const std::string& word);

// ParseHexByte, one hex byte token.
#include "protocol/hex_text.h"

// Splits each word on blanks, so "02 85" and "02" "85" read alike.
std::vector<std::string> SplitTokens(const std::vector<std::string>& words);
