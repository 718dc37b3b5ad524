// What the HTTP front-end's sessions share: its options and access rules,
// the server they run on, and the WebSocket clients told of every event
// (join, leave, broadcast). Held by the front-end and by every session, as
// in Beast's chat example: it lives as long as the last of them.
#pragma once

#include <optional>
#include <utility>

#include "service/core/names.h"
#include "service/http/access.h"
#include "service/http/http_options.h"
#include "service/server/session_host.h"
#include "service/server/subscribers.h"

// On the I/O thread; only its handlers touch it.
struct SharedState {
  SharedState(SessionHost& host, HttpOptions options, AccessRules rules)
      : host(host), options(std::move(options)), rules(std::move(rules)) {}

  SessionHost& host;
  const HttpOptions options;
  const AccessRules rules;
  Subscribers sockets;  // the WebSocket clients after their whole state
  // The names the last state event was made with: an event carries them
  // again only when they changed.
  std::optional<Names> toldNames;
};
