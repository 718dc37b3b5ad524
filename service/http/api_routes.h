// The HTTP API as plain calls: a request's method, target, headers and body
// in; an answer, or a command for the line owner, out. Beast stays in the
// session files; this knows no socket.
#pragma once

#include <optional>
#include <string>

#include "service/http/access.h"
#include "service/http/api_json.h"
#include "service/core/command.h"
#include "service/core/line_owner.h"

struct ApiRequest {
  std::string method;  // "GET", "POST"
  std::string target;  // "/api/state", "/api/traffic?since=3"
  std::string host;
  bool hasHost = false;
  std::string origin;
  bool hasOrigin = false;
  std::string contentType;
  std::string authorization;
  std::string body;
  std::string client;  // "http 127.0.0.1:40112"
  // The address the client reached this service on ("192.168.1.5"): a
  // Host naming it names this machine, whatever address it is bound to.
  std::string localAddress;
  // A header that decides access (Host, Origin, Authorization) given more
  // than once: which one counts would be a guess, so none does.
  std::string repeatedHeader;
};

struct RouteDecision {
  std::optional<ApiAnswer> answer;  // answer this now
  std::optional<Command> command;   // or run this and answer with its result
  std::string allow;                // a 405's Allow header
};

// The path of the WebSocket.
constexpr char kSocketPath[] = "/api/ws";

// A repeated Host, Origin or Authorization header (400), the Host check,
// then the Origin check for writes and upgrades (403 when refused), then,
// with `bearer`, the token (401).
std::optional<ApiAnswer> CheckAccess(const ApiRequest& request, const AccessRules& rules, bool write,
                                     bool bearer = true);

// The value of `name` in a target's query ("/api/ws?token=abc"); empty when
// it has none.
std::string QueryValue(const std::string& target, const std::string& name);

RouteDecision RouteRequest(const ApiRequest& request, const AccessRules& rules, const LineOwner& line);
