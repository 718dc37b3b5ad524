// Why a port could not be opened or configured, in the operator's words:
// "no such device", a permission problem (naming the group that may open
// it), "held by another program (process N)", "not a terminal", or the
// system's own text. Followed by the system's text in brackets.
#pragma once

#include <cstdint>
#include <string>

#include "serial/serial_platform.h"

// `device` is the path or address the name resolved to; `code` the error
// the platform recorded.
std::string DescribePortFailure(const SerialPlatform& platform, const std::string& device, std::uint32_t code);
