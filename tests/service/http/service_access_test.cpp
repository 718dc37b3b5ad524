// The Host and Origin rules of m2100d, case by case: a page may write only
// when it comes from the very host and port the request was sent to.
#include <gtest/gtest.h>

#include <string>

#include "service/http/access.h"

namespace {

AccessRules Rules() {
  AccessRules rules;
  rules.boundAddresses = {"127.0.0.1", "::1"};
  rules.hostNames = {"Panel.Example"};
  return rules;
}

struct HostCase {
  const char* host;
  bool allowed;
};

const HostCase kHostCases[] = {
    {"127.0.0.1:8100", true},    {"localhost:8100", true},       {"LOCALHOST:8100", true},
    {"[::1]:8100", true},        {"[::1]", true},                {"127.0.0.9:8100", true},
    {"panel.example:8100", true}, {"localhost.:8100", false},    {"panel.example.:8100", false},
    {"evil.example:8100", false}, {"[::1:8100", false},          {"[::1]x", false},
    {"localhost:80a", false},     {"", false},                   {"null", false},
};

TEST(ServiceAccess, HostRuleTakesLoopbackBoundAndGivenNamesOnly) {
  const AccessRules rules = Rules();
  for (const HostCase& c : kHostCases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(HostAllowed(rules, c.host), c.allowed);
  }
}

struct OriginCase {
  const char* origin;
  const char* host;
  bool allowed;
};

const OriginCase kOriginCases[] = {
    {"http://127.0.0.1:8100", "127.0.0.1:8100", true},
    {"HTTP://LocalHost:8100", "localhost:8100", true},
    {"http://[::1]:8100", "[::1]:8100", true},
    {"http://panel.example:8100", "Panel.Example:8100", true},
    {"http://127.0.0.1:3000", "127.0.0.1:8100", false},
    {"http://localhost:3000", "localhost:8100", false},
    {"http://127.0.0.9:8100", "127.0.0.1:8100", false},
    {"http://[::1]:3000", "[::1]:8100", false},
    {"https://127.0.0.1:8100", "127.0.0.1:8100", false},
    {"http://127.0.0.1", "127.0.0.1:8100", false},
    {"http://127.0.0.1:8100/", "127.0.0.1:8100", false},
    {"http://localhost.:8100", "localhost:8100", false},
    {"http://evil.example:8100", "evil.example:8100", false},
    {"null", "127.0.0.1:8100", false},
    {"", "127.0.0.1:8100", false},
};

TEST(ServiceAccess, OriginMustBeTheRequestsOwnHostAndPort) {
  const AccessRules rules = Rules();
  for (const OriginCase& c : kOriginCases) {
    SCOPED_TRACE(std::string(c.origin) + " on " + c.host);
    EXPECT_EQ(OriginAllowed(rules, c.origin, true, c.host), c.allowed);
  }
  // A program sends no Origin at all.
  EXPECT_TRUE(OriginAllowed(rules, "", false, "127.0.0.1:8100"));
}

// Bound to 0.0.0.0, a client on another machine uses one of this
// machine's addresses, or its name: the address the connection reached and
// the machine's own names are this service's, with no --host-name.
struct OwnCase {
  const char* host;
  const char* localAddress;
  bool allowed;
};

const OwnCase kOwnCases[] = {
    {"192.0.2.10:8100", "192.0.2.10", true},
    {"192.0.2.10", "192.0.2.10", true},
    {"[2001:db8::10]:8100", "2001:db8::10", true},
    {"studio-3:8100", "192.0.2.10", true},
    {"STUDIO-3.local:8100", "192.0.2.10", true},
    {"192.0.2.11:8100", "192.0.2.10", false},  // another machine's address
    {"studio-3.evil.example:8100", "192.0.2.10", false},
    {"studio-4:8100", "192.0.2.10", false},
    {"192.0.2.10:8100", "", false},  // no connection to go by
};

TEST(ServiceAccess, TheAddressReachedAndTheMachinesOwnNamesAreItsOwn) {
  AccessRules rules = Rules();
  rules.boundAddresses = {"0.0.0.0"};
  rules.ownNames = {"studio-3", "studio-3.local"};
  for (const OwnCase& c : kOwnCases) {
    SCOPED_TRACE(std::string(c.host) + " reached on " + c.localAddress);
    EXPECT_EQ(HostAllowed(rules, c.host, c.localAddress), c.allowed);
    // A page served from that address may write to it, and only to it.
    const std::string origin = std::string("http://") + c.host;
    EXPECT_EQ(OriginAllowed(rules, origin, true, c.host, c.localAddress), c.allowed);
  }
}

}  // namespace
