// Who may talk to the service: the Host a request names (against DNS
// rebinding, a foreign name pointed at a loopback address) and the Origin a
// browser sends with a write or a WebSocket upgrade (against another site's
// page posting to it). No CORS: a browser page from elsewhere gets nothing.
#pragma once

#include <string>
#include <vector>

struct AccessRules {
  std::vector<std::string> boundAddresses;  // "127.0.0.1", "::1"
  std::vector<std::string> hostNames;       // --host-name
  // The machine's own names ("studio-3", "studio-3.local"), lower case.
  std::vector<std::string> ownNames;
  std::string token;                        // empty: none asked
};

// An "Authorization" header that gives the token as "Bearer TOKEN".
bool BearerAllowed(const AccessRules& rules, const std::string& authorization);

// The name part of a Host header ("localhost:8100" -> "localhost",
// "[::1]:8100" -> "::1"); empty when it is no host.
std::string HostName(const std::string& host);

// A loopback name ("localhost", 127.0.0.0/8, ::1), an address the service
// is bound to, `localAddress` (the one the client reached it on: one of the
// machine's own, also behind 0.0.0.0), the machine's own name, or a
// configured name. An empty or missing Host is refused.
bool HostAllowed(const AccessRules& rules, const std::string& host, const std::string& localAddress = "");

// No Origin (a program, not a browser page), or exactly "http://" + the
// request's own Host (port included), that Host passing the Host rule.
// "null", https, another port or another loopback address are refused.
bool OriginAllowed(const AccessRules& rules, const std::string& origin, bool present, const std::string& host,
                   const std::string& localAddress = "");
