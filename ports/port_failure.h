// Why a port could not be opened or configured, in the operator's words:
// "no such device", a permission problem (naming the group that may open
// it), "held by another program (process N)", "not a terminal", or the
// system's own text. Followed by the system's text in brackets.
#pragma once

#include <cstdint>
#include <string>

#include "serial/line_watch_platform.h"
#include "serial/serial_platform.h"

// `device` is the path or address the name resolved to; `code` the error
// the platform recorded.
std::string DescribePortFailure(const SerialPlatform& platform, const std::string& device, std::uint32_t code);

// Whether `code` is a backend's "timed out": a write the line did not take
// within WRITE_BUDGET_MS (flow control held off, a stalled server).
bool IsTimedOut(std::uint32_t code);

// Why an open line failed, from the transfer that failed and its error:
// "write timed out", else "write failed: TEXT", "read failed: TEXT" or
// "status query failed: TEXT" with the platform's text of `code`.
std::string DescribeLineFailure(const SerialPlatform& platform, LineTransfer transfer, std::uint32_t code);
