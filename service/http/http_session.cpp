// The HTTP session: a request's bounds, its access and route, and its answer.
#include "service/http/http_session.h"

#include <utility>

#include <boost/beast/websocket.hpp>

#include "service/http/websocket_session.h"
#include "service/server/client_token.h"
#include "service/server/line_submit.h"

namespace {

constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr std::uint64_t kBodyLimit = 4 * 1024;
// What the read buffer holds at most. The parser bounds the header block and
// the body, but not a chunk's extension or the trailer, which it keeps in the
// buffer until their line ends: without a bound a client could grow it by
// sending a line that never ends.
constexpr std::size_t kReadBufferLimit = kHeaderLimit + kBodyLimit + 1024;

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

ApiAnswer StoppingAnswer() { return OutcomeAnswer(CommandStatus::Stopping, "the service is stopping"); }

}  // namespace

HttpSession::HttpSession(tcp::socket&& socket, std::shared_ptr<SharedState> shared, ClientPlaces::Id id)
    : client_(ClientName(socket, "http")), stream_(std::move(socket)), shared_(std::move(shared)),
      host_(shared_->host), slot_(host_, id, *this), buffer_(kReadBufferLimit) {}

// The header block, whole, within the header time of the accept or the
// last answer, however slowly it trickles in: a client that sends a byte
// now and then cannot keep its place.
void HttpSession::DoRead() {
  answering_ = false;
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(kBodyLimit);
  stream_.expires_after(std::chrono::seconds(shared_->options.headerSeconds));
  http::async_read_header(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&HttpSession::OnHeader, shared_from_this()));
}

// The body (4 KiB at most) within as long again.
void HttpSession::OnHeader(beast::error_code ec, std::size_t bytes) {
  if (ec) return OnRead(ec, bytes);
  stream_.expires_after(std::chrono::seconds(shared_->options.headerSeconds));
  http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
}

void HttpSession::OnRead(beast::error_code ec, std::size_t) {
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

  OnRequest(parser_->release());
}

void HttpSession::OnRequest(http::request<http::string_body> request) {
  keepAlive_ = request.keep_alive();
  ApiRequest api = ToApiRequest(request, client_);
  api.localAddress = LocalAddress(stream_.socket());
  if (api.repeatedHeader.empty() && !api.authorization.empty() && BearerAllowed(shared_->rules, api.authorization)) {
    tokenGiven_ = true;
  }
  // A whole request, with the token where one is asked: a working
  // client, never closed for a newcomer while it is being answered.
  if (Proven()) slot_.Set(Standing::Active);

  const std::string path = api.target.substr(0, api.target.find('?'));
  if (path == kSocketPath && beast::websocket::is_upgrade(request)) return Upgrade(std::move(request), api);
  if (auto page = RoutePage(api, shared_->rules)) {
    allow_ = page->allow;
    if (page->error) return Answer(*page->error, keepAlive_);
    return AnswerPage(*page, api.host);
  }
  Route(api);
}

void HttpSession::Upgrade(http::request<http::string_body> request, const ApiRequest& api) {
  if (auto refused = CheckAccess(api, shared_->rules, true, false)) return Answer(*refused, false);
  // A browser cannot set a header on a WebSocket: the token may come in
  // the query, or as the first message. One given at the upgrade that is
  // wrong is refused there, as on any other request.
  const std::string queryToken = QueryValue(api.target, "token");
  const bool authorized =
      BearerAllowed(shared_->rules, api.authorization) || SameToken(shared_->rules.token, queryToken);
  const bool tokenGiven = !api.authorization.empty() || !queryToken.empty();
  if (!authorized && tokenGiven) {
    return Answer(ErrorAnswer(401, "unauthorized", "the token given is not the service's"), false);
  }
  if (host_.stopping) return Answer(StoppingAnswer(), false);
  // A WebSocket only listens between its commands: it takes a
  // subscriber's place, not a request client's (one that owes the
  // token once it has given it).
  if (authorized && !slot_.Set(Standing::Listening)) {
    return Answer(OutcomeAnswer(CommandStatus::Busy,
                                "too many subscribers (" + std::to_string(host_.places.Limits().subscribers) + ")"),
                  false);
  }
  std::string client = ClientName(stream_.socket(), "ws");
  auto session = std::make_shared<WebSocketSession>(stream_.release_socket(), shared_, std::move(slot_),
                                                    std::move(client), authorized);
  session->Run(std::move(request));
}

void HttpSession::Route(const ApiRequest& api) {
  RouteDecision decision = RouteRequest(api, shared_->rules, *host_.line);
  allow_ = decision.allow;
  if (decision.answer) return Answer(*decision.answer, keepAlive_);
  SubmitToLine(
      host_, std::move(*decision.command), shared_from_this(),
      [](const CommandResult& result) { return CommandAnswer(result); },
      [](HttpSession& self, const ApiAnswer& answer) { self.Answer(answer, self.keepAlive_); });
}

void HttpSession::Answer(const ApiAnswer& answer, bool keepAlive) {
  // A client refused its access gets no second try on the same
  // connection: it would hold a client's place without ever giving the
  // token. On a stop, every connection ends with its answer.
  if (answer.status == 401 || answer.status == 403 || host_.stopping) keepAlive = false;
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
  stream_.expires_after(std::chrono::seconds(host_.options.idleSeconds));
  http::async_write(stream_, *response_, beast::bind_front_handler(&HttpSession::OnWrite, shared_from_this()));
}

void HttpSession::AnswerPage(const PageAnswer& page, const std::string& host) {
  response_.emplace();
  response_->version(11);
  response_->result(http::status::ok);
  response_->set(http::field::server, "m2100d");
  response_->set(http::field::content_type, page.file->contentType);
  for (const auto& [name, value] : PageHeaders(host)) response_->set(name, value);
  response_->keep_alive(keepAlive_ && !host_.stopping);
  if (!page.head) response_->body().assign(reinterpret_cast<const char*>(page.file->bytes), page.file->size);
  // HEAD: the length GET would send, and no body.
  response_->content_length(page.file->size);
  stream_.expires_after(std::chrono::seconds(host_.options.idleSeconds));
  http::async_write(stream_, *response_, beast::bind_front_handler(&HttpSession::OnWrite, shared_from_this()));
}

void HttpSession::OnWrite(beast::error_code ec, std::size_t) {
  if (ec || !response_->keep_alive()) return Close();
  // Between requests a proven client's place may go to a newcomer when
  // every place is taken: closing an idle connection loses nothing.
  if (Proven()) slot_.Set(Standing::Idle);
  DoRead();
}

void HttpSession::Close() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void HttpSession::Shut() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
  slot_.Release();
}
