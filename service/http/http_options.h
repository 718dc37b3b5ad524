// The HTTP front-end's own options (the clients' limits are the server's).
#pragma once

#include <string>
#include <vector>

#include "service/server/endpoints.h"

struct HttpOptions {
  std::vector<Endpoint> endpoints;  // none: no HTTP at all
  // `endpoints` are the built-in pair, not given: one of them the system
  // does not have ([::1] without IPv6) is left out rather than fatal.
  bool defaultEndpoints = false;
  std::vector<std::string> hostNames;  // --host-name: more names the Host header may give
  // An HTTP connection gives each request's header block whole within
  // this time of its accept or of its last answer, else it is closed.
  unsigned headerSeconds = 5;
};
