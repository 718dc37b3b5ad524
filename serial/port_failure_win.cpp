/*
 * Turns a Win32 error code into a message for the user: a plain reason followed by the system's
 * text in brackets for the codes it groups, and the system's text alone for others.
 */
#include <windows.h>

#include "serial/port_failure.h"

std::string DescribePortFailure(const SerialPlatform& platform, const std::string&, std::uint32_t code) {
  const std::string text = platform.ErrorText(code);
  std::string reason;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      reason = "no such device";
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      reason = "held by another program, or not to be opened by this user";
      break;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      reason = "not a serial port";
      break;
    default:
      break;
  }
  return reason.empty() ? text : reason + " (" + text + ")";
}
