/*
 * Decides whether an HTTP request may be served, from its Host, Origin and Authorization headers.
 * HostName cuts the port off and returns an empty name for a malformed Host, which NameAllowed
 * refuses. OriginAllowed goes through the Host check as well, while BearerAllowed stands apart.
 * Host names are compared in lower case, the token as given.
 */
#include "service/http/access.h"

#include <algorithm>
#include <cctype>

#include "service/server/endpoints.h"
#include "service/server/client_token.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool NameAllowed(const AccessRules& rules, const std::string& name, const std::string& localAddress) {
  if (name.empty()) return false;
  if (name == "localhost" || IsLoopbackAddress(name)) return true;
  if (name == Lower(localAddress)) return true;
  // `ownNames` and `boundAddresses` are compared as they stand, so they match only when held in
  // lower case; `name` has been lowered by HostName.
  for (const std::string& own : rules.ownNames) {
    if (name == own) return true;
  }
  for (const std::string& address : rules.boundAddresses) {
    if (name == address) return true;
  }
  for (const std::string& allowed : rules.hostNames) {
    if (name == Lower(allowed)) return true;
  }
  return false;
}

}  // namespace

std::string HostName(const std::string& host) {
  const std::string text = Lower(host);
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return {};
    const std::string rest = text.substr(close + 1);
    // Only a port may follow the bracket: "[::1]:8100" gives "::1", "[::1]x" gives an empty name.
    if (!rest.empty() && (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos)) return {};
    return text.substr(1, close - 1);
  }
  const auto colon = text.find(':');
  if (colon == std::string::npos) return text;
  // A bare "::1" fails here, its second colon being no digit; an IPv6 address needs brackets.
  if (text.find_first_not_of("0123456789", colon + 1) != std::string::npos) return {};
  return text.substr(0, colon);
}

bool HostAllowed(const AccessRules& rules, const std::string& host, const std::string& localAddress) {
  return NameAllowed(rules, HostName(host), localAddress);
}

bool OriginAllowed(const AccessRules& rules, const std::string& origin, bool present, const std::string& host,
                   const std::string& localAddress) {
  if (!present) return true;
  // The page must come from this very service: same scheme, name and port
  // as the Host the request was sent to. Another port on the same name is
  // another site (a dev server on localhost:3000), and so is https.
  if (!HostAllowed(rules, host, localAddress)) return false;
  return Lower(origin) == "http://" + Lower(host);
}

bool BearerAllowed(const AccessRules& rules, const std::string& authorization) {
  // With no token configured, none is asked for.
  if (rules.token.empty()) return true;
  const std::string scheme = "bearer ";
  // "Bearer " with nothing after it is refused by its length; the scheme's case does not matter.
  if (authorization.size() <= scheme.size() || Lower(authorization.substr(0, scheme.size())) != scheme) return false;
  std::string given = authorization.substr(scheme.size());
  while (!given.empty() && given.front() == ' ') given.erase(0, 1);
  while (!given.empty() && given.back() == ' ') given.pop_back();
  return SameToken(rules.token, given);
}
