// Inside the service's network side: the state the sessions share and the
// WebSocket session, for the two files that use Beast.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "service/access.h"
#include "service/line_owner.h"
#include "service/service_server.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

class WebSocketSession;
class TextSession;

// Lives on the I/O thread; only its handlers touch it.
struct SharedState {
  ServerOptions options;
  AccessRules rules;
  LineOwner* line = nullptr;
  std::size_t clients = 0;  // sessions alive, HTTP and WebSocket
  std::set<WebSocketSession*> sockets;
  std::set<TextSession*> subscribers;  // text clients after SUBSCRIBE
  // Declared last, so destroyed first: the sessions its handlers still hold
  // end while the rest of the state is there.
  net::io_context ioc{1};

  // `seq`: the state's number for a state event, 0 for any other. A client
  // that joined at that state or later is not sent it: the state it was
  // given on joining must not seem to go back.
  void Broadcast(const std::shared_ptr<const std::string>& message, std::uint64_t seq = 0);
  // A "STATE ..." line to every text subscriber.
  void BroadcastText(const std::shared_ptr<const std::string>& line, std::uint64_t seq);
};

// How long a client that owes the token (text AUTH, a WebSocket's first
// message) may take to give it.
inline unsigned AuthSeconds(const ServerOptions& options) { return options.idleSeconds < 10 ? options.idleSeconds : 10; }

// Serves a text-port client on `socket` (text_session.cpp).
void StartTextSession(tcp::socket socket, SharedState& shared);

// One client's count against the limit, for as long as its session lives.
class ClientSlot {
 public:
  explicit ClientSlot(SharedState& shared) : shared_(shared) { ++shared_.clients; }
  ~ClientSlot() { --shared_.clients; }
  ClientSlot(const ClientSlot&) = delete;
  ClientSlot& operator=(const ClientSlot&) = delete;

 private:
  SharedState& shared_;
};

// A WebSocket client: the whole state on connect, then every event; its
// commands are answered with their id. One write in flight, a bounded
// queue behind it: a client that does not read is dropped.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  // Not `authorized`: the first message must give the token.
  WebSocketSession(tcp::socket&& socket, SharedState& shared, std::string client, bool authorized);
  ~WebSocketSession();

  void Run(http::request<http::string_body> request);
  void Send(std::shared_ptr<const std::string> message);
  // An event of state `seq` (0: not a state), unless this client has it.
  void SendEvent(std::shared_ptr<const std::string> message, std::uint64_t seq);

 private:
  void OnAccept(beast::error_code ec);
  // Joins the clients told of every change, starting with the whole state.
  void Join();
  void DoRead();
  void OnRead(beast::error_code ec, std::size_t bytes);
  void DoWrite();
  void OnWrite(beast::error_code ec, std::size_t bytes);
  // A close frame came: one with a code no peer may send is answered 1002.
  void OnClose();
  void Drop();

  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer authTimer_;  // while the first message's token is owed
  SharedState& shared_;
  ClientSlot slot_;
  std::string client_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queuedBytes_ = 0;
  bool authorized_;
  bool dropped_ = false;
  std::uint64_t joinedSeq_ = 0;  // the state sent on joining
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};
