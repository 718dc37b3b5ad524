/*
 * Connects the line owner's events and the listening sockets to the HTTP and WebSocket sessions.
 * The constructor puts the options and the access rules in one SharedState, which the connection
 * handler, the sessions and the queued events hold by shared_ptr. Listen hands the server a
 * handler that starts a session for an accepted connection. OnState and OnExchange copy their
 * argument and post it to the I/O context, where the event text is made once and broadcast.
 */
#include "service/http/http_front_end.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "service/http/api_json.h"
#include "service/http/http_session.h"
#include "service/server/listener.h"

namespace {

// The connections of an HTTP listener: each an HTTP session.
class HttpConnections : public ConnectionHandler {
 public:
  explicit HttpConnections(std::shared_ptr<SharedState> shared) : shared_(std::move(shared)) {}

  void Start(tcp::socket socket, ClientPlaces::Id id) override {
    // No reference is kept here: the session lives on through the shared_from_this its pending
    // reads and writes hold.
    std::make_shared<HttpSession>(std::move(socket), shared_, id)->Run();
  }

  // A whole response as raw text, since a refused connection gets no HttpSession to build one.
  // Content-Length includes the newline added to the body.
  std::string Refusal(const std::string& why) const override {
    const std::string body = OutcomeAnswer(CommandStatus::Busy, why).body + "\n";
    return "HTTP/1.1 503 Service Unavailable\r\nServer: m2100d\r\nContent-Type: application/json\r\n"
           "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

 private:
  std::shared_ptr<SharedState> shared_;
};

AccessRules RulesFor(const HttpOptions& options, const ServerOptions& server) {
  AccessRules rules;
  rules.hostNames = options.hostNames;
  // The machine's name, and the one mDNS gives it, name this service as
  // its addresses do.
  boost::system::error_code ec;
  std::string own = net::ip::host_name(ec);
  std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "Studio-3" gives "studio-3" and "studio-3.local". When the lookup fails the list stays empty,
  // and the Host rule's other names still apply.
  if (!ec && !own.empty()) rules.ownNames = {own, own + ".local"};
  rules.token = server.token;
  for (const Endpoint& endpoint : options.endpoints) rules.boundAddresses.push_back(endpoint.address);
  return rules;
}

}  // namespace

HttpFrontEnd::HttpFrontEnd(Server& server, HttpOptions options) {
  SessionHost& host = server.Host();
  // Must run before the next statement moves the options away, as it reads their host names and
  // endpoints.
  AccessRules rules = RulesFor(options, host.options);
  shared_ = std::make_shared<SharedState>(host, std::move(options), std::move(rules));
}

HttpFrontEnd::~HttpFrontEnd() = default;

bool HttpFrontEnd::Listen(std::string& error, std::vector<std::string>& bound) {
  const HttpOptions& options = shared_->options;
  // The list may already hold URLs from before this call, so only its growth shows that an address
  // was bound here. Default endpoints can be skipped one by one, so Listen may succeed with none
  // bound.
  const std::size_t before = bound.size();
  if (!shared_->host.Listen(options.endpoints, "http", std::make_shared<HttpConnections>(shared_),
                            options.defaultEndpoints, error, bound)) {
    return false;
  }
  if (!options.endpoints.empty() && bound.size() == before) {
    error = "cannot listen on any loopback address of the default ones";
    return false;
  }
  return true;
}

// The events are made on the I/O thread, not the line's worker, and only
// when a WebSocket client is there to be sent them: the worker goes on to
// its next exchange meanwhile.
void HttpFrontEnd::OnState(const SwitcherState& state) {
  net::post(shared_->host.ioc, [shared = shared_, state] {
    const bool namesChanged = !shared->toldNames || !SameNames(*shared->toldNames, state.names);
    // Recorded even with no client connected, so later events compare with the latest names. The
    // first event finds nothing recorded and carries the names. Reading and writing this only in
    // the posted handler keeps it off the worker's thread.
    if (namesChanged) shared->toldNames = state.names;
    if (shared->sockets.Count() == 0) return;
    shared->sockets.Broadcast(std::make_shared<const std::string>(StateEvent(state, namesChanged)), state.seq);
  });
}

void HttpFrontEnd::OnExchange(const ServiceTraffic& exchange) {
  net::post(shared_->host.ioc, [shared = shared_, exchange] {
    if (shared->sockets.Count() == 0) return;
    shared->sockets.Broadcast(std::make_shared<const std::string>(ExchangeEvent(exchange)));
  });
}
