// The addresses the service listens on, as --http gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Endpoint {
  std::string address;  // "127.0.0.1", "::1" (no brackets)
  std::uint16_t port = 0;
};

// "ADDR:PORT" or "[V6ADDR]:PORT", the address in numbers; nothing for
// anything else. A host name is not taken: what is bound must be known.
std::optional<Endpoint> ReadEndpoint(const std::string& text);

// "127.0.0.1:8100", "[::1]:8100".
std::string EndpointText(const Endpoint& endpoint);

// 127.0.0.0/8 or ::1.
bool IsLoopbackAddress(const std::string& address);
