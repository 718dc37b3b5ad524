/*
 * Reads address ranges from text and tests a client's address against a list of them. Both
 * directions reduce an address to a family and bytes in network order, so one bitwise comparison
 * serves IPv4 and IPv6. An IPv4-mapped peer is turned into plain IPv4 first, and so matches the
 * same ranges as a native one. Text that does not parse gives no range, or no match.
 */
#include "service/videohub/videohub_access.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

namespace {

// Compares from each byte's highest bit down: a /20 checks bytes 0 and 1 whole, then the top four
// bits of byte 2. A prefix of 0 matches its whole family.
bool Matches(const AddressRange& range, const std::array<std::uint8_t, 16>& bytes, bool v6) {
  if (range.v6 != v6) return false;
  for (int bit = 0; bit < range.prefix; ++bit) {
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if ((range.bytes[bit / 8] & mask) != (bytes[bit / 8] & mask)) return false;
  }
  return true;
}

}  // namespace

std::optional<AddressRange> ReadAddressRange(const std::string& text) {
  const std::size_t slash = text.find('/');
  boost::system::error_code ec;
  const std::string written = text.substr(0, slash);
  const auto address = boost::asio::ip::make_address(written, ec);
  if (ec) return std::nullopt;
  // Four parts in dots, whatever the system's reader also takes: Windows
  // reads "10.0.0" as 10.0.0.0, which a person more likely meant as 10.0.0.x.
  if (address.is_v4() && std::count(written.begin(), written.end(), '.') != 3) return std::nullopt;
  AddressRange range;
  range.v6 = address.is_v6();
  const int most = range.v6 ? 128 : 32;
  range.prefix = most;
  if (slash != std::string::npos) {
    const std::string bits = text.substr(slash + 1);
    // The three-digit limit also keeps std::stoi from throwing on a number too large for an int.
    if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    range.prefix = std::stoi(bits);
    if (range.prefix > most) return std::nullopt;
  }
  // A mapped range shorter than /96 stays IPv6 and so matches no mapped peer, since
  // InAddressRanges has made those IPv4.
  if (range.v6 && address.to_v6().is_v4_mapped() && range.prefix >= 96) {
    // "::ffff:10.0.0.0/104" is 10.0.0.0/8: a peer is matched as IPv4.
    const auto v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_bytes();
    for (std::size_t i = 0; i < v4.size(); ++i) range.bytes[i] = v4[i];
    range.v6 = false;
    range.prefix -= 96;
  } else if (range.v6) {
    range.bytes = address.to_v6().to_bytes();
  } else {
    const auto v4 = address.to_v4().to_bytes();
    for (std::size_t i = 0; i < v4.size(); ++i) range.bytes[i] = v4[i];
  }
  return range;
}

// An empty list matches nothing here; VideohubConnections::Serves lets every client in before
// asking.
bool InAddressRanges(const std::string& text, const std::vector<AddressRange>& ranges) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(text, ec);
  if (ec) return false;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  std::array<std::uint8_t, 16> bytes{};
  if (address.is_v6()) {
    bytes = address.to_v6().to_bytes();
  } else {
    const auto v4 = address.to_v4().to_bytes();
    for (std::size_t i = 0; i < v4.size(); ++i) bytes[i] = v4[i];
  }
  for (const AddressRange& range : ranges) {
    if (Matches(range, bytes, address.is_v6())) return true;
  }
  return false;
}
