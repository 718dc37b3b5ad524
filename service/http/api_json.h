// The JSON the API answers with, and the HTTP status of each outcome.
#pragma once

#include <string>
#include <vector>

#include "service/core/command.h"
#include "service/http/json_commands.h"
#include "service/core/line_owner.h"

struct ApiAnswer {
  int status = 200;
  std::string body;  // JSON
};

// {"error":ERROR,"message":MESSAGE} with `status`; `field` added when given.
ApiAnswer ErrorAnswer(int status, const std::string& error, const std::string& message,
                      const std::string& field = "");
ApiAnswer BadCommandAnswer(const CommandError& error);
// 200 {"result":"accepted","message":...,"state":{...}}; 409 refused, 504 no reply, 503
// line down or stopping, 502 a reply the console does not know, 400 values
// the console refused.
ApiAnswer CommandAnswer(const CommandResult& result);
ApiAnswer StateAnswer(const SwitcherState& state);
// {"records":[...],"last":N}: `last` is the id to ask "since" next time.
ApiAnswer TrafficAnswer(const std::vector<ServiceTraffic>& records, std::uint64_t since);

// A WebSocket client's answer: the HTTP answer's object with "id" and
// "status" added. `id` is JSON text.
std::string SocketAnswer(const std::string& id, const ApiAnswer& answer);
// The event of a change: {"seq":N,"state":{...}}.
std::string StateEvent(const SwitcherState& state);
// The event of an exchange: {"exchange":{...}}.
std::string ExchangeEvent(const ServiceTraffic& exchange);
