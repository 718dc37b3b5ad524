#include "service/http/api_json.h"

#include "protocol/hex_text.h"
#include "service/http/json_dump.h"

namespace {

using Json = nlohmann::json;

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

}  // namespace

ApiAnswer ErrorAnswer(int status, const std::string& error, const std::string& message, const std::string& field) {
  Json body = {{"error", error}, {"message", message}};
  if (!field.empty()) body["field"] = field;
  return ApiAnswer{status, JsonText(body)};
}

ApiAnswer BadCommandAnswer(const CommandError& error) {
  return ErrorAnswer(400, "bad-request", error.message, error.field);
}

ApiAnswer CommandAnswer(const CommandResult& result) {
  switch (result.status) {
    case CommandStatus::Accepted:
      // The console's own message ("Set Succeed."), as a refusal carries its own.
      return ApiAnswer{200, JsonText({{"result", "accepted"},
                                      {"message", result.message},
                                      {"state", StateObject(result.state)}})};
    case CommandStatus::Refused:
      return ErrorAnswer(409, "refused", result.message);
    case CommandStatus::NoReply:
      return ErrorAnswer(504, "no-reply", result.message);
    case CommandStatus::LineDown:
      return ErrorAnswer(503, "line-down", result.message);
    case CommandStatus::Stopping:
      return ErrorAnswer(503, "stopping", result.message);
    case CommandStatus::Busy:
      return ErrorAnswer(503, "busy", result.message);
    case CommandStatus::BadReply:
      return ErrorAnswer(502, "bad-reply", result.message);
    case CommandStatus::Invalid:
      break;
  }
  return ErrorAnswer(400, "bad-request", result.message);
}

ApiAnswer StateAnswer(const SwitcherState& state) { return ApiAnswer{200, StateJson(state)}; }

ApiAnswer TrafficAnswer(const std::vector<ServiceTraffic>& records, std::uint64_t since) {
  Json list = Json::array();
  std::uint64_t last = since;
  for (const ServiceTraffic& entry : records) {
    list.push_back(TrafficObject(entry));
    last = entry.id;
  }
  return ApiAnswer{200, JsonText({{"records", list}, {"last", last}})};
}

std::string SocketAnswer(const std::string& id, const ApiAnswer& answer) {
  Json object = Json::parse(answer.body, nullptr, false);
  if (!object.is_object()) object = Json::object();
  object["id"] = Json::parse(id, nullptr, false);
  if (object["id"].is_discarded()) object["id"] = nullptr;
  object["status"] = answer.status;
  return JsonText(object);
}

std::string StateEvent(const SwitcherState& state) {
  return JsonText({{"seq", state.seq}, {"state", StateObject(state)}});
}

std::string ExchangeEvent(const ServiceTraffic& exchange) { return JsonText({{"exchange", TrafficObject(exchange)}}); }
