// Reading a client's JSON command: an HTTP body for a route, or a WebSocket
// message naming its command. Client bytes are input: any text gives either
// a command or an error naming the field, never an exception.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "service/core/command.h"

struct CommandError {
  std::string field;    // empty when the body as a whole is wrong
  std::string message;  // the console's own wording where it has one
};

// The routes' names: "crosspoint", "take", "take-all", "bypass", "lock",
// "locks", "tx-start", "refresh", and the names' "labels", "presets" (save),
// "presets/recall", "presets/delete". False for any other name.
bool IsCommandRoute(std::string_view route);

// `body` for the route: a JSON object with exactly the route's fields.
std::variant<Command, CommandError> ReadJsonCommand(std::string_view route, std::string_view body);

// A WebSocket message: {"id":ID,"command":ROUTE, ...the route's fields}.
// `id` is given back as JSON text ("null" when missing or unreadable) so
// that an error answer can name it too.
std::variant<Command, CommandError> ReadSocketCommand(std::string_view message, std::string& id);

// The token of a WebSocket's first message {"token":"..."}; empty for any
// other message.
std::string ReadTokenMessage(std::string_view message);
