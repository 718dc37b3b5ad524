/*
 * Decides what becomes of an HTTP API request without running any command: RouteRequest returns
 * either a finished answer or a Command for its caller to submit. Access is checked first, then
 * path and method, and for commands the content type and the body, so the first failing step picks
 * the error status. Reads take the state or traffic from the line owner. CheckAccess and
 * QueryValue also serve the WebSocket upgrade, which settles the token itself. No state is kept
 * between requests.
 */
#include "service/http/api_routes.h"

#include <cstdint>
#include <variant>

#include "service/http/json_commands.h"

namespace {

constexpr char kApiPrefix[] = "/api/";
// Records one GET /api/traffic gives at most; a client asks again with the
// "last" it was given.
constexpr std::size_t kTrafficPage = 500;

// The value of "since" in a query, 0 when there is none; nothing when it
// is no number.
// The whole number a query gives `name` (0 when it gives none); nullopt
// when it is not one.
std::optional<std::uint64_t> NumberOf(const std::string& query, const std::string& name) {
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    // The name is compared together with its "=", so "since2=5" does not match "since". In
    // "a=1&since=3" the first pair is "a=1", the next starts at 4 and gives 3. The first match
    // decides, even if the name comes again.
    if (pair.compare(0, name.size() + 1, name + "=") == 0) {
      const std::string digits = pair.substr(name.size() + 1);
      // Nineteen digits at most: 9999999999999999999 still fits 64 bits, so stoull cannot throw
      // for range. The digit test also keeps out the signs and leading spaces stoull would accept.
      if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
      }
      return std::stoull(digits);
    }
    at = end + 1;
  }
  return 0;
}

// Parameters after ";" are cut and spaces dropped, so "Application/JSON; charset=utf-8" passes.
// Only ASCII letters are lowered, whatever the locale.
bool IsJson(const std::string& contentType) {
  const std::string type = contentType.substr(0, contentType.find(';'));
  std::string lower;
  for (const char c : type) {
    if (c != ' ') lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower == "application/json";
}

// Leaves the command empty. The session submits the command whenever there is no answer, so a
// decision must hold one of the two.
RouteDecision Answer(ApiAnswer answer) { return RouteDecision{std::move(answer), std::nullopt, ""}; }

RouteDecision WrongMethod(const char* allow) {
  RouteDecision decision = Answer(ErrorAnswer(405, "method-not-allowed", std::string("use ") + allow));
  decision.allow = allow;
  return decision;
}

}  // namespace

std::string QueryValue(const std::string& target, const std::string& name) {
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return {};
  const std::string query = target.substr(question + 1);
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

std::optional<ApiAnswer> CheckAccess(const ApiRequest& request, const AccessRules& rules, bool write, bool bearer) {
  // Has to come first: ApiRequest holds one value per header, and the checks below would judge
  // that one alone.
  if (!request.repeatedHeader.empty()) {
    return ErrorAnswer(400, "bad-request", "the " + request.repeatedHeader + " header is given more than once");
  }
  if (!request.hasHost || !HostAllowed(rules, request.host, request.localAddress)) {
    return ErrorAnswer(403, "forbidden-host", "the Host header names no address of this service");
  }
  if (write && !OriginAllowed(rules, request.origin, request.hasOrigin, request.host, request.localAddress)) {
    return ErrorAnswer(403, "forbidden-origin", "requests from another site's page are refused");
  }
  if (bearer && !BearerAllowed(rules, request.authorization)) {
    return ErrorAnswer(401, "unauthorized", "give the service's token as \"Authorization: Bearer TOKEN\"");
  }
  return std::nullopt;
}

RouteDecision RouteRequest(const ApiRequest& request, const AccessRules& rules, const LineOwner& line) {
  const bool post = request.method == "POST";
  const bool get = request.method == "GET";
  // Any method but GET counts as a write and has its Origin checked, even on a path that only
  // reads.
  if (auto refused = CheckAccess(request, rules, !get)) return Answer(*refused);

  const std::size_t question = request.target.find('?');
  const std::string path = request.target.substr(0, question);
  const std::string query = question == std::string::npos ? "" : request.target.substr(question + 1);
  const std::string prefix = kApiPrefix;
  if (path.compare(0, prefix.size(), prefix) != 0) return Answer(ErrorAnswer(404, "not-found", "no such path"));
  const std::string route = path.substr(prefix.size());

  if (route == "state") {
    if (!get) return WrongMethod("GET");
    return Answer(StateAnswer(line.State()));
  }
  if (route == "outcomes") {
    if (!get) return WrongMethod("GET");
    return Answer(OutcomesAnswer());
  }
  if (route == "traffic") {
    if (!get) return WrongMethod("GET");
    const auto since = NumberOf(query, "since");
    if (!since) return Answer(ErrorAnswer(400, "bad-request", "\"since\" must be a whole number", "since"));
    const auto newest = NumberOf(query, "last");
    if (!newest) return Answer(ErrorAnswer(400, "bad-request", "\"last\" must be a whole number", "last"));
    // A "last" above 0 wins over "since"; 0 or none pages onward from "since". Both are parsed by
    // now, so a malformed one is refused even when the other would be used.
    if (*newest > 0) {
      // The newest records only: a panel that opens on a long record need
      // not read it all to show its last rows.
      const auto records = line.TrafficNewest(std::min<std::uint64_t>(*newest, kTrafficPage));
      return Answer(TrafficAnswer(records, records.empty() ? 0 : records.front().id - 1));
    }
    return Answer(TrafficAnswer(line.TrafficSince(*since, kTrafficPage), *since));
  }
  if (route == "presets" && get) return Answer(PresetsAnswer(line.State()));
  // GET was answered above and POST goes on to the command steps below, hence both in the Allow
  // value.
  if (route == "presets" && !post) return WrongMethod("GET, POST");
  // Tested before the method, so an unknown path gets 404 rather than a 405.
  if (!IsCommandRoute(route)) return Answer(ErrorAnswer(404, "not-found", "no such path"));
  if (!post) return WrongMethod("POST");
  if (!IsJson(request.contentType)) {
    return Answer(ErrorAnswer(415, "unsupported-media-type", "the body must be application/json"));
  }
  auto read = ReadJsonCommand(route, request.body);
  if (const auto* error = std::get_if<CommandError>(&read)) return Answer(BadCommandAnswer(*error));
  RouteDecision decision;
  decision.command = std::get<Command>(std::move(read));
  // The client's name comes from the request's connection, not from the JSON body.
  decision.command->client = request.client;
  return decision;
}
