// What is announced by DNS-SD, from where the front-ends listen: every port
// beyond loopback once, nothing for loopback, and the services' name.
#include "service/announce/announcements.h"

#include <gtest/gtest.h>

namespace {

// Checks which of the addresses the front-ends are bound to become DNS-SD announcements, and how a
// service name is built and fitted to 63 bytes. Both tables drive parameterized tests: each row's
// name becomes part of its test's name, so it must be unique in its table and hold only letters,
// digits and underscores. The remaining tests cover what the tables leave out, a second scheme
// with its own type and text, and a name given whole.
struct BoundCase {
  const char* name;
  std::vector<std::string> bound;
  std::vector<std::uint16_t> ports;  // announced, in this order
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoundCase; without it a failure prints the row as raw bytes.
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

// The https row guards against matching a scheme by its first letters: "https" begins with "http",
// yet port 8443 must not be announced. In the last row even a well-formed URL gives nothing, as
// its host is a name and not an address.
const BoundCase kBoundCases[] = {
    {"the_default_loopback_pair", {"http://127.0.0.1:8100", "http://[::1]:8100"}, {}},
    {"all_of_127_is_loopback", {"http://127.3.4.5:8100"}, {}},
    {"an_address_beyond_loopback", {"http://198.51.100.2:8100"}, {8100}},
    {"every_ipv4_address", {"http://0.0.0.0:8100"}, {8100}},
    {"every_ipv6_address", {"http://[::]:8100"}, {8100}},
    {"an_ipv6_address", {"http://[2001:db8::1]:8100"}, {8100}},
    {"loopback_beside_beyond", {"http://127.0.0.1:8100", "http://198.51.100.2:8200"}, {8200}},
    {"one_port_on_two_addresses_once", {"http://198.51.100.2:8100", "http://[2001:db8::1]:8100"}, {8100}},
    {"two_ports", {"http://198.51.100.2:8100", "http://198.51.100.2:8101"}, {8100, 8101}},
    {"another_scheme_is_left_out", {"text://198.51.100.2:8101", "http://198.51.100.2:8100"}, {8100}},
    {"a_scheme_that_only_begins_alike", {"https://198.51.100.2:8443"}, {}},
    {"a_word_that_is_no_url", {"198.51.100.2:8100", "http://", "http://host.example:80"}, {}},
};

class AnnouncementsOfTest : public testing::TestWithParam<BoundCase> {};

TEST_P(AnnouncementsOfTest, EachPortBeyondLoopbackOnce) {
  const auto announced = AnnouncementsOf(GetParam().bound, "http", kHttpServiceType, {"path=/"});
  // Ends the test on a wrong count, as the loop below would otherwise index past the end of the
  // expected ports.
  ASSERT_EQ(announced.size(), GetParam().ports.size());
  for (std::size_t i = 0; i < announced.size(); ++i) {
    EXPECT_EQ(announced[i].port, GetParam().ports[i]);
    EXPECT_EQ(announced[i].type, "_http._tcp");
    EXPECT_EQ(announced[i].txt, std::vector<std::string>{"path=/"});
  }
}

INSTANTIATE_TEST_SUITE_P(Bound, AnnouncementsOfTest, testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnnouncementsOf, AVideohubPortGoesByItsOwnTypeAndText) {
  const auto announced =
      AnnouncementsOf({"videohub://0.0.0.0:9990", "videohub://127.0.0.1:9991"}, "videohub", kVideohubServiceType,
                      {"class=Videohub"});
  ASSERT_EQ(announced.size(), 1u);
  // The outer parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(announced[0], (Announcement{9990, "_blackmagic._tcp", {"class=Videohub"}}));
}

struct NameCase {
  const char* name;
  std::string line, host, expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// "M2100 COM1 on " is 14 bytes, so 49 bytes of host fill the 63. With 48 the text stands at 62,
// the two-byte character would end at 64, and it is dropped whole with the "x" after it.
const NameCase kNameCases[] = {
    {"a_com_name", "COM1", "studio", "M2100 COM1 on studio"},
    {"a_device_path", "/dev/ttyUSB0", "studio", "M2100 ttyUSB0 on studio"},
    {"a_windows_device", "\\\\.\\COM3", "studio", "M2100 COM3 on studio"},
    {"a_network_line", "tcp://10.0.0.5:4001", "studio", "M2100 10.0.0.5:4001 on studio"},
    {"cut_to_63_bytes", "COM1", std::string(80, 'h'), "M2100 COM1 on " + std::string(49, 'h')},
    // "é" is two bytes; the 63rd byte would be the first of one.
    {"not_cut_inside_a_character", "COM1", std::string(48, 'h') + "\xC3\xA9" + "x",
     "M2100 COM1 on " + std::string(48, 'h')},
};

class ServiceNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ServiceNameTest, NamesTheLineAndHost) {
  EXPECT_EQ(ServiceName(GetParam().line, GetParam().host), GetParam().expected);
}

TEST(FittedServiceName, AGivenNameIsCutAlike) {
  EXPECT_EQ(FittedServiceName("Studio A router"), "Studio A router");
  // 62 + 2 bytes is one too many, and the cut falls back to 62 rather than leave half a character.
  EXPECT_EQ(FittedServiceName(std::string(62, 'n') + "\xC3\xA9"), std::string(62, 'n'));
}

INSTANTIATE_TEST_SUITE_P(Names, ServiceNameTest, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
