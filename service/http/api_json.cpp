/*
 * Turns the service's state, traffic records and command outcomes into JSON text, paired with an
 * HTTP status in an ApiAnswer or returned bare for WebSocket events. Helpers in the unnamed
 * namespace build Json values; the exported functions combine them and serialize through JsonText.
 * Error bodies share the shape ErrorObject gives them, and a failed command's status and error
 * word come from OutcomeOf. SocketAnswer parses a finished answer again, so a WebSocket reply
 * carries the same body as HTTP. Nothing is kept between calls.
 */
#include "service/http/api_json.h"

#include "protocol/hex_text.h"
#include "service/core/command_outcome.h"
#include "service/http/json_dump.h"

namespace {

using Json = nlohmann::json;

// Takes a reference to an array of exactly kDestinationCount, so an array of another length does
// not compile. Index i must mean the same destination here as in kDestinations.
Json CrosspointsObject(const int (&crosspoints)[kDestinationCount]) {
  Json object = Json::object();
  for (int i = 0; i < kDestinationCount; ++i) object[kDestinations[i].name] = crosspoints[i];
  return object;
}

Json PresetsList(const Names& names) {
  Json list = Json::array();
  for (const Preset& preset : names.presets) {
    // The nested braces matter: nlohmann makes an object of a list whose items are all pairs
    // starting with a string, and an array of other lists.
    list.push_back({{"name", preset.name}, {"crosspoints", CrosspointsObject(preset.crosspoints)}});
  }
  return list;
}

Json LabelsObject(const Names& names) {
  Json dests = Json::object();
  for (int i = 0; i < kDestinationCount; ++i) dests[kDestinations[i].name] = names.dests[i];
  return {{"sources", names.sources}, {"dests", dests}};
}

// `withNames`: with the labels and presets, which change far less often
// than the rest; an event leaves them out unless they changed.
Json StateObject(const SwitcherState& state, bool withNames = true) {
  Json crosspoints = Json::object();
  Json locks = Json::object();
  for (int i = 0; i < kDestinationCount; ++i) {
    crosspoints[kDestinations[i].name] = state.crosspoints[i];
    locks[kDestinations[i].name] = state.locks[i];
  }
  Json object = {
      {"seq", state.seq},
      {"line",
       {{"port", state.port},
        {"state", LineConditionWord(state.line)},
        {"reason", state.reason},
        {"since", state.since}}},
      {"crosspoints", crosspoints},
      {"bypass", state.bypass},
      {"locks", locks},
      {"aux_attach", {{"aux1", state.auxAttach[0]}, {"aux2", state.auxAttach[1]}}},
      {"by", state.by},
  };
  // Left out, the two keys are absent rather than null or empty, so their absence does not mean
  // that there are no names.
  if (withNames) {
    object["labels"] = LabelsObject(state.names);
    object["presets"] = PresetsList(state.names);
  }
  return object;
}

Json TrafficObject(const ServiceTraffic& entry) {
  const TrafficRecord& r = entry.record;
  return {
      {"id", entry.id},
      {"client", entry.client},
      {"time", r.time},
      {"operation", r.operation},
      {"request", HexString(r.request)},
      {"reply", HexString(r.reply)},
      {"latency_ms", r.latencyMs},
      {"outcome", r.outcome},
      {"meaning", r.meaning},
      {"failed", r.failed},
  };
}

Json ErrorObject(const std::string& error, const std::string& message, const std::string& field) {
  Json body = {{"error", error}, {"message", message}};
  if (!field.empty()) body["field"] = field;
  return body;
}

}  // namespace

ApiAnswer ErrorAnswer(int status, const std::string& error, const std::string& message, const std::string& field) {
  return ApiAnswer{status, JsonText(ErrorObject(error, message, field))};
}

ApiAnswer OutcomeAnswer(CommandStatus status, const std::string& message, const std::string& field) {
  const CommandOutcome& outcome = OutcomeOf(status);
  return ApiAnswer{outcome.httpStatus, JsonText(ErrorObject(outcome.apiError, message, field))};
}

ApiAnswer OutcomesAnswer() {
  Json rows = Json::array();
  for (const CommandOutcome& outcome : kCommandOutcomes) {
    rows.push_back({{"word", outcome.word},
                    {"error", outcome.apiError},
                    {"http_status", outcome.httpStatus},
                    {"failure", outcome.failure}});
  }
  return ApiAnswer{200, JsonText({{"outcomes", rows}})};
}

ApiAnswer BadCommandAnswer(const CommandError& error) {
  return OutcomeAnswer(CommandStatus::Invalid, error.message, error.field);
}

ApiAnswer CommandAnswer(const CommandResult& result) {
  if (result.status != CommandStatus::Accepted) return OutcomeAnswer(result.status, result.message);
  // The console's own message ("Set Succeed."), as a refusal carries its own.
  return ApiAnswer{OutcomeOf(result.status).httpStatus, JsonText({{"result", OutcomeOf(result.status).word},
                                                                  {"message", result.message},
                                                                  {"state", StateObject(result.state)}})};
}

std::string StateJson(const SwitcherState& state) { return JsonText(StateObject(state)); }

ApiAnswer StateAnswer(const SwitcherState& state) { return ApiAnswer{200, StateJson(state)}; }

ApiAnswer PresetsAnswer(const SwitcherState& state) {
  return ApiAnswer{200, JsonText({{"seq", state.seq}, {"presets", PresetsList(state.names)}})};
}

ApiAnswer TrafficAnswer(const std::vector<ServiceTraffic>& records, std::uint64_t since) {
  Json list = Json::array();
  // Starts at the caller's own position, so an empty page leaves it there: since 40 with records
  // 41 to 43 gives 43, with none it gives 40. The records must come in ascending id order, as the
  // final one decides.
  std::uint64_t last = since;
  for (const ServiceTraffic& entry : records) {
    list.push_back(TrafficObject(entry));
    last = entry.id;
  }
  return ApiAnswer{200, JsonText({{"records", list}, {"last", last}})};
}

std::string SocketAnswer(const std::string& id, const ApiAnswer& answer) {
  // With exceptions off, text that does not parse yields a discarded value. That, or anything but
  // an object, is replaced by an empty object so the id and status can still be set.
  Json object = Json::parse(answer.body, nullptr, false);
  if (!object.is_object()) object = Json::object();
  // Parsed rather than added as a string, so an id of 7 goes back as a number and "a" as a string.
  // Text that is not JSON becomes null, since a discarded value cannot be written out as valid
  // JSON.
  object["id"] = Json::parse(id, nullptr, false);
  if (object["id"].is_discarded()) object["id"] = nullptr;
  object["status"] = answer.status;
  return JsonText(object);
}

std::string StateEvent(const SwitcherState& state, bool withNames) {
  return JsonText({{"seq", state.seq}, {"state", StateObject(state, withNames)}});
}

std::string ExchangeEvent(const ServiceTraffic& exchange) { return JsonText({{"exchange", TrafficObject(exchange)}}); }
