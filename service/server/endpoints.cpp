/*
 * Converts listening addresses between text and Endpoint; Asio parses the address as numbers, so a
 * host name fails without a lookup.
 */
#include "service/server/endpoints.h"

#include <boost/asio/ip/address.hpp>

std::optional<Endpoint> ReadEndpoint(const std::string& text) {
  std::string address, port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    // An IPv6 address needs its brackets: in "::1:80" the first colon is not the last, so the text
    // is refused.
    if (colon == std::string::npos || text.find(':') != colon) return std::nullopt;
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // Digits only and five at most, so stoul cannot throw; "99999" gets past this and fails the
  // range check, while port 0 is accepted.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long number = std::stoul(port);
  if (number > 65535) return std::nullopt;
  boost::system::error_code ec;
  const auto parsed = boost::asio::ip::make_address(address, ec);
  if (ec) return std::nullopt;
  // The address is written back in Asio's own form: "[0:0:0:0:0:0:0:1]:80" gives "::1".
  return Endpoint{parsed.to_string(), static_cast<std::uint16_t>(number)};
}

std::string EndpointText(const Endpoint& endpoint) {
  const bool v6 = endpoint.address.find(':') != std::string::npos;
  return (v6 ? "[" + endpoint.address + "]" : endpoint.address) + ":" + std::to_string(endpoint.port);
}

bool IsLoopbackAddress(const std::string& address) {
  boost::system::error_code ec;
  const auto parsed = boost::asio::ip::make_address(address, ec);
  return !ec && parsed.is_loopback();
}
