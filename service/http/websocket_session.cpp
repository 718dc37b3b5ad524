// The WebSocket session: its handshake, the token owed as its first
// message, its commands one at a time, and its close.
#include "service/http/websocket_session.h"

#include <utility>
#include <variant>

#include "service/http/api_json.h"
#include "service/http/json_commands.h"
#include "service/server/client_token.h"
#include "service/server/line_submit.h"

namespace {

// A command's message is small; anything longer is no command.
constexpr std::size_t kLongestMessage = 4096;

// The close codes a peer may send (RFC 6455 7.4 and IANA's registry):
// 1004 to 1006, 1015 and 1016 to 2999 are reserved, below 1000 and from
// 5000 on there are none.
bool SendableCloseCode(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

WebSocketSession::WebSocketSession(tcp::socket&& socket, std::shared_ptr<SharedState> shared, ClientSlot&& slot,
                                   std::string client, bool authorized)
    : ws_(std::move(socket)), authTimer_(ws_.get_executor()), shared_(std::move(shared)), host_(shared_->host),
      slot_(std::move(slot), *this), client_(std::move(client)), queue_(host_.options.clientQueueBytes),
      authorized_(authorized) {}

WebSocketSession::~WebSocketSession() {
  shared_->sockets.Leave(*this);
  gone_->store(true);
}

void WebSocketSession::Run(http::request<http::string_body> request) {
  // The WebSocket's own time-outs (handshake, idle with pings) take over
  // from the HTTP connection's.
  beast::get_lowest_layer(ws_).expires_never();
  FixSendBuffer(beast::get_lowest_layer(ws_).socket());
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, "m2100d"); }));
  ws_.read_message_max(kLongestMessage);
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) OnClose();
  });
  ws_.async_accept(request, beast::bind_front_handler(&WebSocketSession::OnAccept, shared_from_this()));
}

void WebSocketSession::OnAccept(beast::error_code ec) {
  if (ec) return;
  // A stop that came during the handshake: told now that it can be.
  if (host_.leaving) return TakeLeave();
  if (authorized_) {
    Join();
  } else {
    // The token is owed as the first message, soon: a silent client would
    // hold one of the few places.
    authTimer_.expires_after(std::chrono::seconds(AuthSeconds(host_.options)));
    authTimer_.async_wait([weak = weak_from_this()](beast::error_code wait) {
      if (wait) return;
      if (auto self = weak.lock()) self->Drop();
    });
  }
  DoRead();
}

void WebSocketSession::Join() {
  const SwitcherState state = host_.line->State();
  shared_->sockets.Join(*this, state.seq);
  Send(std::make_shared<const std::string>(StateEvent(state)));
}

void WebSocketSession::DoRead() {
  ws_.async_read(buffer_, beast::bind_front_handler(&WebSocketSession::OnRead, shared_from_this()));
}

void WebSocketSession::OnRead(beast::error_code ec, std::size_t) {
  if (ec) return Drop();
  const std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  // Closing: the close's own read takes what comes until the peer's close.
  if (closing_) return;
  if (!authorized_) {
    if (Authorize(text)) DoRead();
    return;
  }
  RunCommand(text);
}

// The first message gives the token, or the client goes. True when it did
// and the client listens now.
bool WebSocketSession::Authorize(const std::string& text) {
  if (!SameToken(shared_->rules.token, ReadTokenMessage(text))) {
    Drop();
    return false;
  }
  authorized_ = true;
  authTimer_.cancel();
  if (!slot_.Set(Standing::Listening)) {
    // Every subscriber's place is taken: "try again later".
    CloseWith(websocket::close_code::try_again_later);
    return false;
  }
  Join();
  return true;
}

void WebSocketSession::RunCommand(const std::string& text) {
  std::string id;
  auto read = ReadSocketCommand(text, id);
  if (const auto* error = std::get_if<CommandError>(&read)) {
    Send(std::make_shared<const std::string>(SocketAnswer(id, BadCommandAnswer(*error))));
    return DoRead();
  }
  Command command = std::get<Command>(std::move(read));
  command.client = client_;
  command.gone = gone_;
  // One command in flight: the next message is read once this one is
  // answered, so a client that floods holds one place in the line's queue.
  awaiting_ = true;
  SubmitToLine(
      host_, std::move(command), shared_from_this(),
      [id](const CommandResult& result) {
        return std::make_shared<const std::string>(SocketAnswer(id, CommandAnswer(result)));
      },
      [](WebSocketSession& self, const std::shared_ptr<const std::string>& answer) { self.OnAnswered(answer); });
}

void WebSocketSession::OnAnswered(const std::shared_ptr<const std::string>& answer) {
  awaiting_ = false;
  Send(answer);
  if (dropped_) return;
  if (!closing_) {
    DoRead();
  } else if (queue_.Empty()) {
    StartClose();
  }
}

void WebSocketSession::OnClose() {
  const std::uint16_t code = ws_.reason().code;
  if (code == websocket::close_code::none || SendableCloseCode(code)) return;
  // Beast would echo a code no endpoint may send. The connection fails
  // with a protocol error instead: 1002 in a close frame written here,
  // ahead of the echo, which then finds the sending side shut. Not while a
  // message of ours is on its way, into the middle of which it would go.
  beast::error_code ignored;
  auto& socket = beast::get_lowest_layer(ws_).socket();
  if (queue_.Empty()) {
    static constexpr unsigned char kProtocolError[] = {0x88, 0x02, 0x03, 0xEA};
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(kProtocolError), ignored);
  }
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

void WebSocketSession::Send(std::shared_ptr<const std::string> message) {
  if (dropped_ || closeStarted_) return;
  const OutgoingQueue::Added added = queue_.Add(std::move(message));
  if (added == OutgoingQueue::Added::OverLimit) return Drop();
  if (added == OutgoingQueue::Added::Write) DoWrite();
}

void WebSocketSession::DoWrite() {
  ws_.text(true);
  ws_.async_write(net::buffer(queue_.Front()),
                  beast::bind_front_handler(&WebSocketSession::OnWrite, shared_from_this()));
}

void WebSocketSession::OnWrite(beast::error_code ec, std::size_t) {
  if (ec) return Drop();
  const bool more = queue_.Written();
  if (dropped_) return;
  if (more) {
    DoWrite();
  } else if (closing_ && !awaiting_) {
    StartClose();
  }
}

void WebSocketSession::TakeLeave() { CloseWith(websocket::close_code::going_away); }

void WebSocketSession::CloseWith(websocket::close_code code) {
  if (dropped_ || closing_) return;
  closing_ = true;
  closeCode_ = code;
  authTimer_.cancel();
  shared_->sockets.Leave(*this);
  // Before the handshake is done there is no WebSocket to close yet: the
  // handshake's end comes back here (OnAccept).
  if (!ws_.is_open()) {
    closing_ = false;
    return;
  }
  if (queue_.Empty() && !awaiting_) StartClose();
}

void WebSocketSession::StartClose() {
  if (closeStarted_) return;
  closeStarted_ = true;
  ws_.async_close(closeCode_, [self = shared_from_this()](beast::error_code) { self->Drop(); });
}

void WebSocketSession::Drop() {
  if (dropped_) return;
  dropped_ = true;
  gone_->store(true);
  authTimer_.cancel();
  shared_->sockets.Leave(*this);
  // Closing the socket ends the read and write in flight; their handlers
  // then let the session go.
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).socket().close(ignored);
  slot_.Release();
}
