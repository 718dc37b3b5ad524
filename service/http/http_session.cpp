// The listener, the HTTP session and the server around them: requests are
// read within bounds, turned into plain calls (api_routes.h), and answered;
// an upgrade at /api/ws becomes a WebSocket session.
#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "service/http/api_json.h"
#include "service/server/client_socket.h"
#include "service/server/listen_socket.h"
#include "service/http/api_routes.h"
#include "service/http/page_routes.h"
#include "service/http/websocket_session.h"
#include "service/stop_signal_watch.h"
#include "service/text/text_commands.h"
#include "service/token.h"

namespace {

constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr std::uint64_t kBodyLimit = 4 * 1024;
// What the read buffer holds at most. The parser bounds the header block and
// the body, but not a chunk's extension or the trailer, which it keeps in the
// buffer until their line ends: without a bound a client could grow it by
// sending a line that never ends.
constexpr std::size_t kReadBufferLimit = kHeaderLimit + kBodyLimit + 1024;
constexpr int kAcceptPauseMs = 100;
// How long a stop waits for its farewells (the answers in flight, the
// WebSocket's close, the text port's last line) to be taken.
constexpr int kFarewellMs = 2000;

std::string ClientName(const tcp::socket& socket, const char* api) {
  beast::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return api;
  return std::string(api) + " " + EndpointText(Endpoint{peer.address().to_string(), peer.port()});
}

std::string HeaderText(const http::request<http::string_body>& request, http::field field, bool& present) {
  const auto it = request.find(field);
  present = it != request.end();
  return present ? std::string(it->value()) : std::string();
}

// The address `socket`'s client reached; empty when the socket has none.
std::string LocalAddress(const tcp::socket& socket) {
  beast::error_code ec;
  const auto local = socket.local_endpoint(ec);
  return ec ? std::string() : local.address().to_string();
}

ApiRequest ToApiRequest(const http::request<http::string_body>& request, std::string client) {
  ApiRequest api;
  for (const auto& [field, name] : {std::pair{http::field::host, "Host"}, std::pair{http::field::origin, "Origin"},
                                    std::pair{http::field::authorization, "Authorization"}}) {
    if (request.count(field) > 1) api.repeatedHeader = name;
  }
  api.method = std::string(request.method_string());
  api.target = std::string(request.target());
  api.host = HeaderText(request, http::field::host, api.hasHost);
  api.origin = HeaderText(request, http::field::origin, api.hasOrigin);
  bool ignored = false;
  api.contentType = HeaderText(request, http::field::content_type, ignored);
  api.authorization = HeaderText(request, http::field::authorization, ignored);
  api.body = request.body();
  api.client = std::move(client);
  return api;
}

class HttpSession : public std::enable_shared_from_this<HttpSession>, public ClientSession {
 public:
  HttpSession(tcp::socket&& socket, SharedState& shared, ClientPlaces::Id id)
      : client_(ClientName(socket, "http")), stream_(std::move(socket)), shared_(shared), slot_(shared, id, *this) {}

  void Run() { DoRead(); }

  void GiveUpPlace() override { Shut(); }

  // A connection waiting for a request is closed; one with a request in
  // hand closes once it has written the answer.
  void TakeLeave() override {
    if (!answering_) Shut();
  }

 private:
  // The header block, whole, within the header time of the accept or the
  // last answer, however slowly it trickles in: a client that sends a byte
  // now and then cannot keep its place.
  void DoRead() {
    answering_ = false;
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(std::chrono::seconds(shared_.options.headerSeconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&HttpSession::OnHeader, shared_from_this()));
  }

  // The body (4 KiB at most) within as long again.
  void OnHeader(beast::error_code ec, std::size_t bytes) {
    if (ec) return OnRead(ec, bytes);
    stream_.expires_after(std::chrono::seconds(shared_.options.headerSeconds));
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code ec, std::size_t) {
    answering_ = true;
    if (ec == http::error::header_limit) return Answer(ErrorAnswer(431, "headers-too-large", "headers over 8 KiB"), false);
    if (ec == http::error::body_limit) return Answer(ErrorAnswer(413, "body-too-large", "body over 4 KiB"), false);
    if (ec == http::error::buffer_overflow) {
      return Answer(ErrorAnswer(413, "body-too-large", "a chunk's line or the trailer is too long"), false);
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof || ec == net::error::bad_descriptor) {
      return Close();
    }
    if (ec) return Answer(ErrorAnswer(400, "bad-request", "not a readable HTTP request"), false);

    http::request<http::string_body> request = parser_->release();
    keepAlive_ = request.keep_alive();
    ApiRequest api = ToApiRequest(request, client_);
    api.localAddress = LocalAddress(stream_.socket());
    if (api.repeatedHeader.empty() && !api.authorization.empty() && BearerAllowed(shared_.rules, api.authorization)) {
      tokenGiven_ = true;
    }
    // A whole request, with the token where one is asked: a working
    // client, never closed for a newcomer while it is being answered.
    if (Proven()) slot_.Set(Standing::Active);

    const std::string path = api.target.substr(0, api.target.find('?'));
    if (path == kSocketPath && websocket::is_upgrade(request)) {
      if (auto refused = CheckAccess(api, shared_.rules, true, false)) return Answer(*refused, false);
      // A browser cannot set a header on a WebSocket: the token may come in
      // the query, or as the first message. One given at the upgrade that is
      // wrong is refused there, as on any other request.
      const std::string queryToken = QueryValue(api.target, "token");
      const bool authorized = BearerAllowed(shared_.rules, api.authorization) ||
                              SameToken(shared_.rules.token, queryToken);
      const bool tokenGiven = !api.authorization.empty() || !queryToken.empty();
      if (!authorized && tokenGiven) {
        return Answer(ErrorAnswer(401, "unauthorized", "the token given is not the service's"), false);
      }
      if (shared_.stopping) return Answer(StoppingAnswer(), false);
      // A WebSocket only listens between its commands: it takes a
      // subscriber's place, not a request client's (one that owes the
      // token once it has given it).
      if (authorized && !slot_.Set(Standing::Listening)) {
        return Answer(ErrorAnswer(503, "busy", "too many subscribers (" +
                                                   std::to_string(shared_.places.Limits().subscribers) + ")"),
                      false);
      }
      std::string client = ClientName(stream_.socket(), "ws");
      auto session = std::make_shared<WebSocketSession>(stream_.release_socket(), shared_, std::move(slot_),
                                                        std::move(client), authorized);
      session->Run(std::move(request));
      return;
    }

    if (auto page = RoutePage(api, shared_.rules)) {
      allow_ = page->allow;
      if (page->error) return Answer(*page->error, keepAlive_);
      return AnswerPage(*page, api.host);
    }

    RouteDecision decision = RouteRequest(api, shared_.rules, *shared_.line);
    allow_ = decision.allow;
    if (decision.answer) return Answer(*decision.answer, keepAlive_);
    auto self = shared_from_this();
    shared_.line->Submit(std::move(*decision.command), [self](const CommandResult& result) mutable {
      ApiAnswer answer = CommandAnswer(result);
      // The last reference must end on the I/O thread, not the line's.
      net::io_context& ioc = self->shared_.ioc;
      net::post(ioc, [self = std::move(self), answer] { self->Answer(answer, self->keepAlive_); });
    });
  }

  static ApiAnswer StoppingAnswer() {
    CommandResult stopping;
    stopping.status = CommandStatus::Stopping;
    stopping.message = "the service is stopping";
    return CommandAnswer(stopping);
  }

  void Answer(const ApiAnswer& answer, bool keepAlive) {
    // A client refused its access gets no second try on the same
    // connection: it would hold a client's place without ever giving the
    // token. On a stop, every connection ends with its answer.
    if (answer.status == 401 || answer.status == 403 || shared_.stopping) keepAlive = false;
    response_.emplace();
    response_->version(11);
    response_->result(static_cast<http::status>(answer.status));
    response_->set(http::field::server, "m2100d");
    response_->set(http::field::content_type, "application/json");
    response_->set(http::field::cache_control, "no-store");
    if (answer.status == 405 && !allow_.empty()) response_->set(http::field::allow, allow_);
    response_->keep_alive(keepAlive);
    response_->body() = answer.body + "\n";
    response_->prepare_payload();
    stream_.expires_after(std::chrono::seconds(shared_.options.idleSeconds));
    http::async_write(stream_, *response_, beast::bind_front_handler(&HttpSession::OnWrite, shared_from_this()));
  }

  void AnswerPage(const PageAnswer& page, const std::string& host) {
    response_.emplace();
    response_->version(11);
    response_->result(http::status::ok);
    response_->set(http::field::server, "m2100d");
    response_->set(http::field::content_type, page.file->contentType);
    for (const auto& [name, value] : PageHeaders(host)) response_->set(name, value);
    response_->keep_alive(keepAlive_ && !shared_.stopping);
    if (!page.head) response_->body().assign(reinterpret_cast<const char*>(page.file->bytes), page.file->size);
    // HEAD: the length GET would send, and no body.
    response_->content_length(page.file->size);
    stream_.expires_after(std::chrono::seconds(shared_.options.idleSeconds));
    http::async_write(stream_, *response_, beast::bind_front_handler(&HttpSession::OnWrite, shared_from_this()));
  }

  void OnWrite(beast::error_code ec, std::size_t) {
    if (ec || !response_->keep_alive()) return Close();
    // Between requests a proven client's place may go to a newcomer when
    // every place is taken: closing an idle connection loses nothing.
    if (Proven()) slot_.Set(Standing::Idle);
    DoRead();
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // Ends the connection now: the read in flight ends with it.
  void Shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    slot_.Release();
  }

  // Has given the token on this connection, or none is asked.
  bool Proven() const { return tokenGiven_ || shared_.rules.token.empty(); }

  std::string client_;
  beast::tcp_stream stream_;
  SharedState& shared_;
  ClientSlot slot_;
  beast::flat_buffer buffer_{kReadBufferLimit};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::string allow_;
  bool keepAlive_ = false;
  bool tokenGiven_ = false;  // a request on this connection gave the service's token
  bool answering_ = false;   // a request read, its answer not yet written
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(SharedState& shared, bool text) : shared_(shared), acceptor_(shared.ioc), pause_(shared.ioc), text_(text) {}

  bool Open(const tcp::endpoint& endpoint, beast::error_code& ec) {
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
      if (const int code = ClaimListeningPort(static_cast<std::uintptr_t>(acceptor_.native_handle()))) {
        ec = beast::error_code(code, beast::system_category());
      }
    }
    // [::1] and 127.0.0.1 are two listeners, not one dual-stack one.
    if (!ec && endpoint.address().is_v6()) acceptor_.set_option(net::ip::v6_only(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    return !ec;
  }

  tcp::endpoint LocalEndpoint() const {
    beast::error_code ec;
    return acceptor_.local_endpoint(ec);
  }

  void Accept() {
    acceptor_.async_accept(net::make_strand(shared_.ioc),
                           beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
  }

  // Takes no more connections: those waiting in the backlog are refused by
  // the system.
  void Close() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    pause_.cancel();
  }

 private:
  void OnAccept(beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      // Out of descriptors (EMFILE) or buffers: the connection stays in the
      // backlog, and an accept at once would fail at once, spinning a CPU.
      pause_.expires_after(std::chrono::milliseconds(kAcceptPauseMs));
      pause_.async_wait([self = shared_from_this()](beast::error_code wait) {
        if (!wait) self->Accept();
      });
      return;
    }
    beast::error_code gone;
    const auto peer = socket.remote_endpoint(gone);
    std::string refusal;
    const ClientPlaces::Id id = gone ? 0 : shared_.Admit(peer.address().to_string(), refusal);
    if (gone) {
      // Reset before it was taken: nobody to answer.
      socket.close(gone);
    } else if (id == 0) {
      RefuseOverLimit(socket, refusal);
    } else {
      // Requests, answers and pushes of a few hundred bytes each: none may
      // wait for the peer's acknowledgement of the one before (Nagle).
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      WatchClientConnection(static_cast<std::uintptr_t>(socket.native_handle()));
      if (text_) {
        StartTextSession(std::move(socket), shared_, id);
      } else {
        std::make_shared<HttpSession>(std::move(socket), shared_, id)->Run();
      }
    }
    Accept();
  }

  // Over a limit: told so in one write that never waits (a fresh socket's
  // buffer takes it), and closed before a byte is read.
  void RefuseOverLimit(tcp::socket& socket, const std::string& why) {
    std::string text;
    if (text_) {
      text = "ER busy: " + why + "\r\n";
    } else {
      const std::string body = ErrorAnswer(503, "busy", why).body + "\n";
      text = "HTTP/1.1 503 Service Unavailable\r\nServer: m2100d\r\nContent-Type: application/json\r\n"
             "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(text), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
  }

  SharedState& shared_;
  tcp::acceptor acceptor_;
  net::steady_timer pause_;  // before accepting again after a failed accept
  bool text_;
};

}  // namespace

struct ServiceServer::Impl {
  SharedState shared;
  // Caught from construction to destruction, not only while Run runs: a
  // stop that comes after the program says where it listens but before Run,
  // or a second one while the line is being closed after Run, must not end
  // the program by the system's default action, cutting its wrap-up short.
  // Declared after `shared`, so gone before its io_context.
  net::signal_set signals{shared.ioc};
  net::steady_timer farewell{shared.ioc};  // the bound on the farewells' writes
  std::vector<std::shared_ptr<Listener>> listeners;
  std::thread lineStop;  // lets the line's exchange end while the I/O thread serves on

  // Every further stop signal is caught and changes nothing: the stop
  // under way ends as it would.
  void WaitForSignal() {
    signals.async_wait([this](const beast::error_code& ec, int) {
      if (ec) return;
      BeginStop();
      WaitForSignal();
    });
  }

  // On the I/O thread, once: no connection is taken from now on. The line
  // owner stops on a thread of its own (it lets the exchange on the line
  // end, which takes up to the line's time-outs), while this thread serves
  // on: the answers to the exchange and to the commands still waiting
  // (stopping) reach their clients. Then every client is told.
  void BeginStop() {
    if (shared.stopping) return;
    shared.stopping = true;
    for (const auto& listener : listeners) listener->Close();
    const auto stopLine = [this] {
      if (shared.line != nullptr) shared.line->Stop();
      // Posted after every answer the line owner posted.
      net::post(shared.ioc, [this] { SayFarewell(); });
    };
    try {
      lineStop = std::thread(stopLine);
    } catch (const std::system_error&) {
      stopLine();  // no thread to be had: the I/O thread waits for the line
    }
  }

  void SayFarewell() {
    if (shared.TakeLeave()) return shared.ioc.stop();
    // A client that takes nothing holds the stop for this long at most.
    farewell.expires_after(std::chrono::milliseconds(kFarewellMs));
    farewell.async_wait([this](beast::error_code ec) {
      if (!ec) shared.ioc.stop();
    });
  }
};

ServiceServer::ServiceServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  for (const int signal : ServerStopSignals()) {
    beast::error_code ignored;
    impl_->signals.add(signal, ignored);
  }
  impl_->shared.options = std::move(options);
  impl_->shared.rules.hostNames = impl_->shared.options.hostNames;
  // The machine's name, and the one mDNS gives it, name this service as
  // its addresses do.
  beast::error_code ec;
  std::string own = net::ip::host_name(ec);
  std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!ec && !own.empty()) impl_->shared.rules.ownNames = {own, own + ".local"};
  impl_->shared.rules.token = impl_->shared.options.token;
  for (const Endpoint& endpoint : impl_->shared.options.endpoints) {
    impl_->shared.rules.boundAddresses.push_back(endpoint.address);
  }
  const ServerOptions& o = impl_->shared.options;
  impl_->shared.places = ClientPlaces(ClientLimits{o.maxClients, o.maxSubscribers, o.maxClientsPerAddress});
}

ServiceServer::~ServiceServer() = default;

void ServiceServer::Attach(LineOwner& line) { impl_->shared.line = &line; }

bool ServiceServer::Listen(std::string& error, std::vector<std::string>& bound) {
  const ServerOptions& options = impl_->shared.options;
  for (const bool text : {false, true}) {
    for (const Endpoint& endpoint : text ? options.textEndpoints : options.endpoints) {
      beast::error_code ec;
      const auto address = net::ip::make_address(endpoint.address, ec);
      if (ec) {
        error = endpoint.address + ": " + ec.message();
        return false;
      }
      auto listener = std::make_shared<Listener>(impl_->shared, text);
      if (!listener->Open(tcp::endpoint(address, endpoint.port), ec)) {
        // The built-in pair on a system without IPv6 (a container, a kernel
        // booted without it): the address it lacks is left out.
        const bool lacking = ec == boost::system::errc::address_not_available ||
                             ec == boost::system::errc::address_family_not_supported;
        if (!text && options.defaultEndpoints && lacking) continue;
        error = "cannot listen on " + EndpointText(endpoint) + ": " + ec.message();
        return false;
      }
      bound.push_back((text ? "text://" : "http://") +
                      EndpointText(Endpoint{endpoint.address, listener->LocalEndpoint().port()}));
      listener->Accept();
      impl_->listeners.push_back(listener);
    }
  }
  if (!options.endpoints.empty() && std::none_of(bound.begin(), bound.end(), [](const std::string& url) {
        return url.rfind("http://", 0) == 0;
      })) {
    error = "cannot listen on any loopback address of the default ones";
    return false;
  }
  return true;
}

void ServiceServer::Run() {
  // A stop caught before Run is delivered to this wait at once.
  impl_->WaitForSignal();
  impl_->shared.ioc.run();
  // Sessions still there go with the io_context, as the program ends.
  impl_->shared.leaving = false;
  if (impl_->lineStop.joinable()) impl_->lineStop.join();
}

void ServiceServer::Stop() {
  net::post(impl_->shared.ioc, [impl = impl_.get()] { impl->BeginStop(); });
}

void ServiceServer::OnState(const SwitcherState& state) {
  auto event = std::make_shared<const std::string>(StateEvent(state));
  auto line = std::make_shared<const std::string>("STATE " + StateWords(state) + "\r\n");
  const std::uint64_t seq = state.seq;
  net::post(impl_->shared.ioc, [this, event, line, seq] {
    impl_->shared.Broadcast(event, seq);
    impl_->shared.BroadcastText(line, seq);
  });
}

void ServiceServer::OnExchange(const ServiceTraffic& exchange) {
  auto event = std::make_shared<const std::string>(ExchangeEvent(exchange));
  net::post(impl_->shared.ioc, [this, event] { impl_->shared.Broadcast(event); });
}
