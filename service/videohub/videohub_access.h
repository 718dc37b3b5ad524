// Which clients the Videohub port serves: the protocol has no password, so
// a port bound beyond loopback serves only the address ranges given
// (--videohub-allow CIDR). Plain values; addresses in numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AddressRange {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
  int prefix = 0;                        // leading bits that must match
};

// "192.168.1.0/24", "10.1.2.3" (one address), "fd00::/8", "::1"; an
// IPv4-mapped range ("::ffff:10.0.0.0/104") is the IPv4 one; nothing
// for anything else (a host bit set beyond the prefix is taken, as the
// range it lies in).
std::optional<AddressRange> ReadAddressRange(const std::string& text);

// Whether `address` ("127.0.0.1", "::1") lies in one of `ranges`; an IPv4
// address mapped into IPv6 is taken as the IPv4 one.
bool InAddressRanges(const std::string& address, const std::vector<AddressRange>& ranges);
