// m2100d's command line, read into plain options for the parts main wires.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "service/core/line_owner.h"
#include "service/http/http_options.h"
#include "service/server/server.h"
#include "service/text/text_front_end.h"
#include "service/videohub/videohub_front_end.h"

struct DaemonOptions {
  LineOwnerOptions line;
  ServerOptions server;  // the token (--token-file's) and the clients' limits
  HttpOptions http;  // its endpoints from `httpAddresses` (ReadEndpoints)
  TextOptions text;  // its endpoints from `textAddresses`
  std::vector<std::string> httpAddresses;  // --http as given
  std::vector<std::string> textAddresses;  // --text as given
  VideohubOptions videohub;                 // from the words below (ReadEndpoints)
  std::vector<std::string> videohubAddresses;  // --videohub as given
  std::vector<std::string> videohubAllow;      // --videohub-allow as given
  std::vector<std::string> videohubProtect;    // --videohub-protect as given
  std::string name;                            // --name; empty: the host's and the line's
  bool noAnnounce = false;  // --no-announce: no DNS-SD
  // --labels: the names file (empty: DefaultNamesFile of the port).
  std::string labelsFile;
  // --new-token: write a new token to `newTokenFile` (empty: the default
  // file) and end; nothing else is read.
  bool newToken = false;
  std::string newTokenFile;
};

// Reads `argv` (made UTF-8 first, UseUtf8Arguments) into `options`: nothing
// when the program goes on, or the status to end with (--help and
// --version: 0; a usage error, or an unreadable --token-file: EXIT_USAGE,
// told to the journal).
std::optional<int> ReadDaemonOptions(int argc, char** argv, DaemonOptions& options);

// The addresses to serve: `httpAddresses` (none given: the built-in pair;
// "off": none) and `textAddresses` into the endpoints. EXIT_USAGE, told to
// the journal, for a word that is no ADDR:PORT, or an address beyond
// loopback without a token; and the Videohub port's: its addresses, its
// allow-list (an address beyond loopback needs one), its protected
// destinations and its identity.
std::optional<int> ReadEndpoints(DaemonOptions& options);
