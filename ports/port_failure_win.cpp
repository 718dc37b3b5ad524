/*
 * Puts an open failure into the operator's words, with the platform's text in brackets, or alone
 * when no reason matches. The device's name picks the table first, because network lines and local
 * ports read codes differently: ERROR_INVALID_PARAMETER is a malformed name on a network line but
 * has no reason of its own on a local port.
 */
#include <winsock2.h>

#include "net/network_address.h"
#include "net/network_serial_platform.h"
#include "ports/port_failure.h"

namespace {

std::string NetworkReason(std::uint32_t code) {
  if (IsResolveError(code)) return "cannot find the host";
  switch (code) {
    case ERROR_INVALID_PARAMETER: return "not a network line's name (tcp://HOST:PORT or rfc2217://HOST:PORT)";
    case WSAECONNREFUSED: return "connection refused";
    case WSAETIMEDOUT: return "no answer from the server";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return "the server is unreachable";
    default: return {};
  }
}

}  // namespace

std::string DescribePortFailure(const SerialPlatform& platform, const std::string& device, std::uint32_t code) {
  const std::string text = platform.ErrorText(code);
  std::string reason;
  if (IsNetworkName(device)) {
    reason = NetworkReason(code);
    return reason.empty() ? text : reason + " (" + text + ")";
  }
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      reason = "no such device";
      break;
    // CheckDevice takes these codes as held; here the text also allows for missing rights, which
    // give the same access denied error.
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

// The serial backend gives ERROR_TIMEOUT (WriteFile took fewer bytes than it
// was given within the write time-out); the network lines WSAETIMEDOUT.
bool IsTimedOut(std::uint32_t code) { return code == ERROR_TIMEOUT || code == WSAETIMEDOUT; }
