#include "net/network_address.h"

#include <cctype>

namespace {

struct Scheme {
  const char* prefix;
  NetworkProtocol protocol;
};

constexpr Scheme kSchemes[] = {
    {"tcp://", NetworkProtocol::RawTcp},
    {"rfc2217://", NetworkProtocol::Rfc2217},
};

// The prefix must stand at the very start, in lower case.
const Scheme* SchemeOf(const std::string& name) {
  for (const auto& s : kSchemes) {
    if (name.rfind(s.prefix, 0) == 0) return &s;
  }
  return nullptr;
}

bool ValidPort(const std::string& port) {
  // Five digits at most keep value from overflowing; 00080 passes as 80, while 0 and 70000 fail
  // the range below.
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

bool IsNetworkName(const std::string& name) { return SchemeOf(name) != nullptr; }

std::optional<NetworkAddress> ParseNetworkName(const std::string& name) {
  const Scheme* scheme = SchemeOf(name);
  if (scheme == nullptr) return std::nullopt;
  const std::string rest = name.substr(std::string(scheme->prefix).size());
  std::string host, port;
  if (!rest.empty() && rest[0] == '[') {
    // For [::1]:4001 the bracket closes at 4, so the host is ::1 and the port starts at 6.
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs its brackets
  }
  if (host.empty() || host.find('/') != std::string::npos || !ValidPort(port)) return std::nullopt;
  return NetworkAddress{scheme->protocol, host, port};
}
