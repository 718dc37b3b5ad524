// The Videohub port's allow-list: CIDR ranges read, and addresses in them.
#include "service/videohub/videohub_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RangeCase {
  const char* range;
  const char* address;
  bool in;
};

const RangeCase kRangeCases[] = {
    {"127.0.0.1/32", "127.0.0.1", true},
    {"127.0.0.1/32", "127.0.0.2", false},
    {"127.0.0.1", "127.0.0.1", true},  // one address
    {"192.168.1.0/24", "192.168.1.200", true},
    {"192.168.1.0/24", "192.168.2.1", false},
    {"10.0.0.0/8", "10.255.0.1", true},
    {"10.0.0.0/8", "11.0.0.1", false},
    {"0.0.0.0/0", "203.0.113.9", true},
    {"192.168.1.0/23", "192.168.0.9", true},
    {"192.168.1.0/23", "192.168.2.9", false},
    {"fd00::/8", "fd12::1", true},
    {"fd00::/8", "fe80::1", false},
    {"::1", "::1", true},
    {"10.0.0.0/8", "::ffff:10.1.2.3", true},  // IPv4 mapped
    {"10.0.0.0/8", "fd00::1", false},
    {"fd00::/8", "10.0.0.1", false},
    // A range written in IPv4-mapped form is that IPv4 range: a peer mapped
    // or not is found in it.
    {"::ffff:10.0.0.0/104", "10.1.2.3", true},
    {"::ffff:10.0.0.0/104", "::ffff:10.1.2.3", true},
    {"::ffff:10.0.0.0/104", "11.1.2.3", false},
    {"::ffff:127.0.0.1", "127.0.0.1", true},
};

TEST(VideohubAccess, AnAddressIsInTheRangesThatHoldIt) {
  for (const RangeCase& c : kRangeCases) {
    const auto range = ReadAddressRange(c.range);
    ASSERT_TRUE(range.has_value()) << c.range;
    EXPECT_EQ(InAddressRanges(c.address, {*range}), c.in) << c.range << " " << c.address;
  }
}

TEST(VideohubAccess, AWordThatIsNoRangeIsNotRead) {
  for (const char* word : {"", "host.example", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0/8",
                           "10.0.0.0/1000"}) {
    EXPECT_FALSE(ReadAddressRange(word).has_value()) << word;
  }
}

TEST(VideohubAccess, NoRangesHoldNothing) { EXPECT_FALSE(InAddressRanges("127.0.0.1", {})); }

}  // namespace
