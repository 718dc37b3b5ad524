// The JSON the API answers with: the state, the traffic, the events, and a
// command's outcome with its status and words from the outcome table
// (core/command_outcome.h).
#pragma once

#include <string>
#include <vector>

#include "service/core/command.h"
#include "service/core/line_events.h"
#include "service/http/json_commands.h"

struct ApiAnswer {
  int status = 200;
  std::string body;  // JSON
};

// {"error":ERROR,"message":MESSAGE} with `status`; `field` added when given.
ApiAnswer ErrorAnswer(int status, const std::string& error, const std::string& message,
                      const std::string& field = "");
// A command that failed, or was never run, as `status`: the outcome
// table's HTTP status and {"error":WORD,"message":MESSAGE}, `field` added
// when given.
ApiAnswer OutcomeAnswer(CommandStatus status, const std::string& message, const std::string& field = "");
// The outcome table itself (GET /api/outcomes), a row per status:
// {"outcomes":[{"word":"no-reply","error":"no-reply","http_status":504,"failure":"no reply"},...]}
// ("failure": what became of a command that failed, as the panel tells it).
ApiAnswer OutcomesAnswer();
// A body the JSON command reader refused: as a command the console refused.
ApiAnswer BadCommandAnswer(const CommandError& error);
// 200 {"result":"accepted","message":...,"state":{...}}; otherwise as
// OutcomeAnswer: 409 refused, 504 no reply, 503 line down, busy or
// stopping, 502 a reply the console does not know, 400 values the console
// refused.
ApiAnswer CommandAnswer(const CommandResult& result);
// The state as the API gives it:
// {"seq":42,"line":{...},"crosspoints":{...},"bypass":false,"locks":{...},"aux_attach":{...},
//  "labels":{"sources":[18 names],"dests":{"pgm":...}},"presets":[...],"by":"http 127.0.0.1:40112"}
std::string StateJson(const SwitcherState& state);
ApiAnswer StateAnswer(const SwitcherState& state);
// GET /api/presets: {"seq":42,"presets":[{"name":"Show","crosspoints":{"pgm":1,...}},...]}.
ApiAnswer PresetsAnswer(const SwitcherState& state);
// {"records":[...],"last":N}: `last` is the id to ask "since" next time.
ApiAnswer TrafficAnswer(const std::vector<ServiceTraffic>& records, std::uint64_t since);

// A WebSocket client's answer: the HTTP answer's object with "id" and
// "status" added. `id` is JSON text.
std::string SocketAnswer(const std::string& id, const ApiAnswer& answer);
// The event of a change: {"seq":N,"state":{...}}; without the state's
// "labels" and "presets" unless `withNames` (the state on connect, and a
// change of them): every crosspoint's change need not carry every name.
std::string StateEvent(const SwitcherState& state, bool withNames = true);
// The event of an exchange: {"exchange":{...}}.
std::string ExchangeEvent(const ServiceTraffic& exchange);
