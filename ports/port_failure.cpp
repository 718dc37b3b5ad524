/*
 * Words a failed transfer on an open line; a timeout gets its own text only for writes, without
 * the platform's.
 */
#include "ports/port_failure.h"

std::string DescribeLineFailure(const SerialPlatform& platform, LineTransfer transfer, std::uint32_t code) {
  if (transfer == LineTransfer::Write && IsTimedOut(code)) return "write timed out";
  const char* what = transfer == LineTransfer::Write ? "write" : transfer == LineTransfer::Read ? "read" : "status query";
  return std::string(what) + " failed: " + platform.ErrorText(code);
}
