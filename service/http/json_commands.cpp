/*
 * Turns a route name and JSON text into a Command, or into a CommandError holding a field name and
 * a message. Two tables of routes steer the work: one for commands whose fields are channels,
 * flags or a destination, one for commands that carry names. Both the HTTP and the WebSocket entry
 * points parse the text with a check for repeated names, look the route up in both tables, and
 * hand the object to the reader for that table. The first problem found ends the reading, so a
 * partly filled Command is never returned.
 */
#include "service/http/json_commands.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/messages.h"
#include "protocol/frame.h"
#include "service/http/json_dump.h"

namespace {

using Json = nlohmann::json;

// The values index kFields, so the two must keep the same order. Pgm to Aux2 must also stay
// adjacent, because ReadField subtracts Pgm from them to get a channel index.
enum class Field { Dest, Source, Pgm, Pst, Aux1, Aux2, On, Locked, All };

struct FieldInfo {
  const char* name;
  enum { Destination, Channel, Flag } type;
};

constexpr FieldInfo kFields[] = {
    {"dest", FieldInfo::Destination}, {"source", FieldInfo::Channel}, {"pgm", FieldInfo::Channel},
    {"pst", FieldInfo::Channel},      {"aux1", FieldInfo::Channel},   {"aux2", FieldInfo::Channel},
    {"on", FieldInfo::Flag},          {"locked", FieldInfo::Flag},    {"all", FieldInfo::Flag},
};

// A command whose fields are all required; ReadObject reads them in the order listed here.
struct Route {
  const char* name;
  CommandKind kind;
  Field fields[4];
  // Needed because unused entries of `fields` are zero, which is Field::Dest: "take" fills two of
  // four, and without the count the other two would ask for "dest".
  int fieldCount;
};

// In "crosspoint", Dest has to come before Source: the source is stored in the slot of the
// destination just read.
constexpr Route kRoutes[] = {
    {"crosspoint", CommandKind::Crosspoint, {Field::Dest, Field::Source}, 2},
    {"take", CommandKind::Take, {Field::Pgm, Field::Pst}, 2},
    {"take-all", CommandKind::TakeAll, {Field::Pgm, Field::Pst, Field::Aux1, Field::Aux2}, 4},
    {"bypass", CommandKind::Bypass, {Field::On}, 1},
    {"lock", CommandKind::Lock, {Field::Dest, Field::Locked}, 2},
    {"locks", CommandKind::Locks, {Field::All}, 1},
    {"tx-start", CommandKind::TxStart, {}, 0},
    {"refresh", CommandKind::Refresh, {}, 0},
};

// The names' routes, whose bodies carry text rather than the table's fields.
struct NamesRoute {
  const char* name;
  CommandKind kind;
};

constexpr NamesRoute kNamesRoutes[] = {
    {"labels", CommandKind::Label},
    {"presets", CommandKind::PresetSave},
    {"presets/recall", CommandKind::PresetRecall},
    {"presets/delete", CommandKind::PresetDelete},
};

// Compares the whole name, case included, so "presets" does not match "presets/recall".
const NamesRoute* FindNamesRoute(std::string_view name) {
  for (const NamesRoute& route : kNamesRoutes) {
    if (name == route.name) return &route;
  }
  return nullptr;
}

// Writes `out` only when the name is accepted; NameProblem's text becomes the error message.
// `field` is the path reported to the client, such as "sources.5".
std::optional<CommandError> ReadName(const Json& value, const std::string& field, std::string& out) {
  if (!value.is_string()) return CommandError{field, "\"" + field + "\" must be a string"};
  if (const auto problem = NameProblem(value.get<std::string>())) return CommandError{field, *problem};
  out = value.get<std::string>();
  return std::nullopt;
}

// {"sources":{"5":"Cam 5"},"dests":{"aux1":"Stage"}}: either part may be
// left out, not both. Sources count from 1; a field is named as
// "sources.5" or "dests.aux1".
std::optional<CommandError> ReadLabels(const Json& object, Command& command) {
  for (const auto& part : object.items()) {
    // Anything other than "dests" is taken as sources, which holds because ReadNamesObject lets no
    // other key through.
    const bool dests = part.key() == "dests";
    if (!part.value().is_object()) return CommandError{part.key(), "\"" + part.key() + "\" must be an object"};
    for (const auto& item : part.value().items()) {
      const std::string field = part.key() + "." + item.key();
      LabelEdit edit;
      edit.dest = dests;
      if (dests) {
        const DestinationEntry* destination = FindDestination(item.key());
        if (destination == nullptr) return CommandError{field, "a destination is one of pgm, pst, aux1, aux2"};
        edit.index = static_cast<int>(destination->destination);
      } else {
        const std::string& key = item.key();
        // The limit of two digits also keeps std::stoi from throwing on an overlong number; a key
        // that fails here becomes 0 and is refused by the range test below.
        const bool digits = !key.empty() && key.size() <= 2 && key.find_first_not_of("0123456789") == std::string::npos;
        const int number = digits ? std::stoi(key) : 0;
        // Refusing a leading zero leaves one spelling per source: "05" is an error, so it cannot
        // name the same source as "5" in one message. An empty key stops at the first test, before
        // key[0] is looked at.
        if (number < 1 || number > kSourceCount || key[0] == '0') {
          return CommandError{field, "a source is a number from 1 to 18"};
        }
        // Labels are indexed from 0: key "5" gives index 4.
        edit.index = number - 1;
      }
      if (auto error = ReadName(item.value(), field, edit.name)) return error;
      command.labels.push_back(edit);
    }
  }
  // Reached by {} and by {"sources":{}} alike, since neither adds an edit.
  if (command.labels.empty()) return CommandError{"", "give at least one name in \"sources\" or \"dests\""};
  return std::nullopt;
}

// Checks the keys, then reads either the labels or the single "name". Keys in `ignored` are passed
// over, not reported as unknown.
std::variant<Command, CommandError> ReadNamesObject(const NamesRoute& route, const Json& object,
                                                    std::initializer_list<const char*> ignored) {
  if (!object.is_object()) return CommandError{"", "the body must be a JSON object"};
  // Holds only the route's own keys. ReadLabels treats each key it sees as a group of names, so
  // "id" or "command" left in would be refused as not being an object.
  Json fields = Json::object();
  for (const auto& item : object.items()) {
    bool skip = false;
    for (const char* name : ignored) skip = skip || item.key() == name;
    if (skip) continue;
    const bool known = route.kind == CommandKind::Label ? item.key() == "sources" || item.key() == "dests"
                                                        : item.key() == "name";
    if (!known) return CommandError{item.key(), "unknown field \"" + item.key() + "\" for " + route.name};
    fields[item.key()] = item.value();
  }
  Command command;
  command.kind = route.kind;
  if (route.kind == CommandKind::Label) {
    if (auto error = ReadLabels(fields, command)) return *error;
    return command;
  }
  const auto name = fields.find("name");
  if (name == fields.end()) return CommandError{"name", "missing field \"name\""};
  if (auto error = ReadName(*name, "name", command.name)) return *error;
  return command;
}

const Route* FindRoute(std::string_view name) {
  for (const Route& route : kRoutes) {
    if (name == route.name) return &route;
  }
  return nullptr;
}

// The console's range message of a destination, without its closing blank.
std::string RangeMessage(const char* message) {
  std::string text = message;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A channel's value: an integer in 1 to 18, else the console's message for
// the destination.
std::optional<CommandError> ReadChannel(const Json& value, const char* name, const char* rangeMessage, int& out) {
  // A number written with a fraction is refused even when whole: 5.0 is a float to the parser.
  if (!value.is_number_integer()) {
    return CommandError{name, std::string("\"") + name + "\" must be an integer from 1 to 18"};
  }
  // The parser stores non-negative integers as unsigned and negative ones as signed. Comparing
  // each in its own type keeps a value above the signed 64-bit range from turning negative.
  const bool inRange = value.is_number_unsigned() ? value.get<std::uint64_t>() <= CHANNEL_MAX
                                                  : value.get<std::int64_t>() >= 0 &&
                                                        value.get<std::int64_t>() <= CHANNEL_MAX;
  // The range test must come before the narrowing to eight bits: 257 would otherwise become 1 and
  // pass as a channel.
  if (!inRange || !ValidChannel(static_cast<std::uint8_t>(value.get<std::int64_t>()))) {
    return CommandError{name, RangeMessage(rangeMessage)};
  }
  out = static_cast<int>(value.get<std::int64_t>());
  return std::nullopt;
}

// Reads one required field into `command`. The kind of value comes from kFields; where it is
// stored depends on the field itself.
std::optional<CommandError> ReadField(const Json& object, Field field, const Route& route, Command& command) {
  const FieldInfo& info = kFields[static_cast<int>(field)];
  const auto it = object.find(info.name);
  if (it == object.end()) return CommandError{info.name, std::string("missing field \"") + info.name + "\""};
  const Json& value = *it;
  switch (info.type) {
    case FieldInfo::Destination:
      if (value.is_string()) {
        if (const DestinationEntry* destination = FindDestination(value.get_ref<const std::string&>())) {
          command.dest = static_cast<int>(destination->destination);
          return std::nullopt;
        }
      }
      return CommandError{info.name, "\"dest\" must be one of \"pgm\", \"pst\", \"aux1\", \"aux2\""};
    case FieldInfo::Flag:
      if (!value.is_boolean()) return CommandError{info.name, std::string("\"") + info.name + "\" must be true or false"};
      // "on", "locked" and "all" share this one member; the command's kind tells which is meant.
      // No route lists two of them.
      command.on = value.get<bool>();
      return std::nullopt;
    case FieldInfo::Channel:
      break;
  }
  // Relies on command.dest having been set by an earlier call for the same route.
  if (field == Field::Source) {
    return ReadChannel(value, info.name, kDestinations[command.dest].rangeMessage, command.channels[command.dest]);
  }
  // Pgm gives 0, Pst 1, Aux1 2 and Aux2 3, used for both the channel slot and the kDestinations
  // entry.
  const int index = static_cast<int>(field) - static_cast<int>(Field::Pgm);
  // TAKE checks PGM and PST together, as the console's button does.
  const char* message = index < 2 ? MSG_PGM_PST_RANGE : kDestinations[index].rangeMessage;
  (void)route;
  return ReadChannel(value, info.name, message, command.channels[index]);
}

// Reads `object`'s fields for `route`; `ignored` names one more field that
// may be there (the WebSocket's "id" and "command").
std::variant<Command, CommandError> ReadObject(const Route& route, const Json& object,
                                               std::initializer_list<const char*> ignored) {
  if (!object.is_object()) return CommandError{"", "the body must be a JSON object"};
  // Unknown keys are looked for before any value is read, so a misspelt field is reported as
  // unknown rather than its proper name as missing.
  for (const auto& item : object.items()) {
    bool known = false;
    for (int i = 0; i < route.fieldCount; ++i) known = known || item.key() == kFields[static_cast<int>(route.fields[i])].name;
    for (const char* name : ignored) known = known || item.key() == name;
    if (!known) return CommandError{item.key(), "unknown field \"" + item.key() + "\" for " + route.name};
  }
  Command command;
  command.kind = route.kind;
  for (int i = 0; i < route.fieldCount; ++i) {
    if (auto error = ReadField(object, route.fields[i], route, command)) return *error;
  }
  return command;
}

// Parses `text`, discarded when it is not JSON or when an object in it
// gives one name twice: {"dest":"pgm","dest":"pst"} would otherwise be
// read as whichever one the parser kept, a command the client may not
// have meant.
Json ParseUnambiguous(std::string_view text, bool& repeatedName) {
  repeatedName = false;
  // A stack: a key is compared only with those of its own object, so "name" may appear again in a
  // nested one.
  std::vector<std::set<std::string>> names;  // one set per object open
  const auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        names.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!names.empty()) names.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!names.empty() && parsed.is_string() && !names.back().insert(parsed.get<std::string>()).second) {
          repeatedName = true;
        }
        break;
      default:
        break;
    }
    // Keeps every value; returning false would make the parser drop it from the result.
    return true;
  };
  // The last argument turns exceptions off: bad text comes back as a discarded value.
  Json object = Json::parse(text.begin(), text.end(), watch, false);
  if (object.is_discarded()) repeatedName = false;  // not JSON at all, which says more
  // Both failures return a discarded value, so callers that report the reason must test
  // `repeatedName` before is_discarded().
  if (repeatedName) return Json(Json::value_t::discarded);
  return object;
}

}  // namespace

bool IsCommandRoute(std::string_view route) { return FindRoute(route) != nullptr || FindNamesRoute(route) != nullptr; }

std::variant<Command, CommandError> ReadJsonCommand(std::string_view route, std::string_view body) {
  const Route* found = FindRoute(route);
  const NamesRoute* names = FindNamesRoute(route);
  if (found == nullptr && names == nullptr) return CommandError{"", "no such command"};
  bool repeated = false;
  const Json object = ParseUnambiguous(body, repeated);
  if (repeated) return CommandError{"", "the body gives a field twice"};
  if (object.is_discarded()) return CommandError{"", "the body is not valid JSON"};
  if (names != nullptr) return ReadNamesObject(*names, object, {});
  return ReadObject(*found, object, {});
}

// Like ReadJsonCommand, but the route's name comes from the object itself, so "id" and "command"
// are allowed beside the route's fields.
std::variant<Command, CommandError> ReadSocketCommand(std::string_view message, std::string& id) {
  // Set before parsing, so each early error return leaves valid JSON text in `id`.
  id = "null";
  bool repeated = false;
  const Json object = ParseUnambiguous(message, repeated);
  if (repeated) return CommandError{"", "the message gives a field twice"};
  if (object.is_discarded()) return CommandError{"", "the message is not valid JSON"};
  if (!object.is_object()) return CommandError{"", "the message must be a JSON object"};
  // Read ahead of the command's name so that errors from here on carry the client's id. Any JSON
  // type is kept as written: 7 gives 7, and "7" keeps its quotes.
  if (const auto it = object.find("id"); it != object.end()) id = JsonText(*it);
  const auto name = object.find("command");
  if (name == object.end() || !name->is_string()) return CommandError{"command", "missing field \"command\""};
  const Route* route = FindRoute(name->get_ref<const std::string&>());
  if (const NamesRoute* names = FindNamesRoute(name->get_ref<const std::string&>())) {
    return ReadNamesObject(*names, object, {"id", "command"});
  }
  if (route == nullptr) return CommandError{"command", "no such command"};
  return ReadObject(*route, object, {"id", "command"});
}

// Bad JSON and a repeated name both arrive as a discarded value, which is no object, so both give
// an empty string, as does a "token" that is not a string.
std::string ReadTokenMessage(std::string_view message) {
  bool repeated = false;
  const Json object = ParseUnambiguous(message, repeated);
  if (!object.is_object()) return {};
  const auto it = object.find("token");
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
