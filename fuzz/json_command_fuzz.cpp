// libFuzzer target: the service's JSON command reader. The first byte picks
// the route, the rest is the body. Any input gives a command or an error
// with a message, never a crash; and a command is taken only when the body
// is an object with exactly the route's fields, each of its type, channels
// 1 to 18, told here again from the parsed object, and only when no object
// in it gives a name twice. The WebSocket form of the same body gives the
// same verdict. Past the table's routes, the names' routes: a command
// only from a body with no name twice, and every name it carries a good
// one (NameProblem), each in its place's range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/core/names.h"
#include "service/http/json_commands.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct RouteRule {
  const char* name;
  const char* fields[4];
};

constexpr RouteRule kRules[] = {
    {"crosspoint", {"dest", "source"}}, {"take", {"pgm", "pst"}}, {"take-all", {"pgm", "pst", "aux1", "aux2"}},
    {"bypass", {"on"}}, {"lock", {"dest", "locked"}}, {"locks", {"all"}}, {"tx-start", {}}, {"refresh", {}},
};

// Walks a JSON text's events, noting a name given twice in one object.
struct RepeatedNames : nlohmann::json_sax<nlohmann::json> {
  std::vector<std::set<std::string>> open;
  bool repeated = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    open.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    if (!open.back().insert(name).second) repeated = true;
    return true;
  }
  bool end_object() override {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

bool GivesANameTwice(const std::string& text) {
  RepeatedNames names;
  return nlohmann::json::sax_parse(text, &names, nlohmann::json::input_format_t::json, false) && names.repeated;
}

int Index(const std::string& dest) {
  for (int i = 0; i < kDestinationCount; ++i) {
    if (dest == kDestinations[i].name) return i;
  }
  return -1;
}

// Whether the rule takes `object` for the route.
bool Takes(const RouteRule& rule, const nlohmann::json& object) {
  if (!object.is_object()) return false;
  std::size_t count = 0;
  for (const char* field : rule.fields) {
    if (field == nullptr) break;
    ++count;
    const auto it = object.find(field);
    if (it == object.end()) return false;
    const std::string name = field;
    if (name == "dest") {
      if (!it->is_string() || Index(it->get<std::string>()) < 0) return false;
    } else if (name == "on" || name == "locked" || name == "all") {
      if (!it->is_boolean()) return false;
    } else {
      if (!it->is_number_integer()) return false;
      if (it->is_number_unsigned() ? it->get<std::uint64_t>() > 18 : it->get<std::int64_t>() < 1) return false;
      if (it->get<std::int64_t>() < 1) return false;
    }
  }
  return object.size() == count;
}

void CheckCommand(const RouteRule& rule, const nlohmann::json& object, const Command& c) {
  for (const char* field : rule.fields) {
    if (field == nullptr) break;
    const std::string name = field;
    const nlohmann::json& value = object[name];
    if (name == "dest") {
      Require(c.dest == Index(value.get<std::string>()));
    } else if (name == "on" || name == "locked" || name == "all") {
      Require(c.on == value.get<bool>());
    } else if (name == "source") {
      Require(c.channels[c.dest] == value.get<int>());
    } else {
      Require(c.channels[Index(name)] == value.get<int>());
    }
  }
}

constexpr const char* kNamesRoutes[] = {"labels", "presets", "presets/recall", "presets/delete"};

void CheckNames(const char* route, const std::string& body) {
  const auto read = ReadJsonCommand(route, body);
  if (const auto* error = std::get_if<CommandError>(&read)) {
    Require(!error->message.empty());
    return;
  }
  Require(!GivesANameTwice(body));
  const Command& c = std::get<Command>(read);
  if (std::string(route) == "labels") {
    Require(c.kind == CommandKind::Label && !c.labels.empty());
    for (const LabelEdit& edit : c.labels) {
      Require(!NameProblem(edit.name));
      Require(edit.index >= 0 && edit.index < (edit.dest ? kDestinationCount : kSourceCount));
    }
  } else {
    Require(!NameProblem(c.name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t kTableRoutes = sizeof kRules / sizeof kRules[0];
  constexpr std::size_t kAllRoutes = kTableRoutes + sizeof kNamesRoutes / sizeof kNamesRoutes[0];
  if (data[0] % kAllRoutes >= kTableRoutes) {
    CheckNames(kNamesRoutes[data[0] % kAllRoutes - kTableRoutes],
               std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  const RouteRule& rule = kRules[data[0] % kAllRoutes];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto read = ReadJsonCommand(rule.name, body);
  const nlohmann::json object = nlohmann::json::parse(body, nullptr, false);
  const bool taken = !object.is_discarded() && !GivesANameTwice(body) && Takes(rule, object);
  if (const auto* error = std::get_if<CommandError>(&read)) {
    Require(!taken);
    Require(!error->message.empty());
  } else {
    Require(taken);
    CheckCommand(rule, object, std::get<Command>(read));
  }

  // The same body as a WebSocket message, when it is an object without the
  // message's own fields.
  if (!taken || object.contains("id") || object.contains("command")) return 0;
  nlohmann::json message = object;
  message["id"] = 1;
  message["command"] = rule.name;
  std::string id;
  const auto socketRead = ReadSocketCommand(message.dump(), id);
  Require(std::holds_alternative<Command>(socketRead));
  Require(id == "1");
  CheckCommand(rule, object, std::get<Command>(socketRead));
  return 0;
}
