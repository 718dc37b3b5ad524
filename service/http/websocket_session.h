// Inside the service's network side: the state the sessions share and the
// WebSocket session, for the two files that use Beast.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "service/http/access.h"
#include "service/server/client_places.h"
#include "service/core/line_owner.h"
#include "service/server/server.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

class WebSocketSession;
class TextSession;

// What the server may ask of any client's session. Neither call ends the
// session at once: its handlers do, as its socket closes.
class ClientSession {
 public:
  // Its place goes to a newcomer: the connection is closed now.
  virtual void GiveUpPlace() = 0;
  // The service is stopping and every command has been answered: the
  // session says so in its own protocol's words once what it is sending
  // has gone, and ends.
  virtual void TakeLeave() = 0;

 protected:
  ~ClientSession() = default;
};

// Lives on the I/O thread; only its handlers touch it.
struct SharedState {
  ServerOptions options;
  AccessRules rules;
  LineOwner* line = nullptr;
  ClientPlaces places{ClientLimits{}};
  std::map<ClientPlaces::Id, ClientSession*> holders;  // the session in each place
  std::set<WebSocketSession*> sockets;
  std::set<TextSession*> subscribers;  // text clients after SUBSCRIBE
  // A stop has come: no connection is taken, a request read now is
  // answered (a command: 503 stopping) and its connection closed.
  bool stopping = false;
  // Every session has been told to take leave: the run ends with the last.
  bool leaving = false;
  // Declared last, so destroyed first: the sessions its handlers still hold
  // end while the rest of the state is there.
  net::io_context ioc{1};

  // A connection from `address`: its place, or 0 with the reason in
  // `refusal`. The clients whose places it takes are closed.
  ClientPlaces::Id Admit(const std::string& address, std::string& refusal);
  // Tells every session to take leave; the run ends as the last one goes
  // (or at the server's bound on farewells). True when none is left.
  bool TakeLeave();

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

// One client's place, held by its session for as long as it lives.
class ClientSlot {
 public:
  ClientSlot(SharedState& shared, ClientPlaces::Id id, ClientSession& holder);
  // Takes over `other`'s place for `holder`: an HTTP connection upgraded to
  // a WebSocket keeps its place.
  ClientSlot(ClientSlot&& other, ClientSession& holder);
  ~ClientSlot() { Release(); }
  ClientSlot(const ClientSlot&) = delete;
  ClientSlot& operator=(const ClientSlot&) = delete;

  // As ClientPlaces::Set.
  bool Set(Standing standing) { return shared_.places.Set(id_, standing); }
  // The place is free: the connection is closed, though the session may
  // live on a little, until its handlers have run.
  void Release();

 private:
  SharedState& shared_;
  ClientPlaces::Id id_;
};

// Serves a text-port client on `socket` in place `id` (text_session.cpp).
void StartTextSession(tcp::socket socket, SharedState& shared, ClientPlaces::Id id);

// A WebSocket client: the whole state on connect, then every event; its
// commands are answered with their id. One write in flight, a bounded
// queue behind it: a client that does not read is dropped.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession>, public ClientSession {
 public:
  // Not `authorized`: the first message must give the token, and `slot`
  // listens only then.
  WebSocketSession(tcp::socket&& socket, SharedState& shared, ClientSlot&& slot, std::string client,
                   bool authorized);
  ~WebSocketSession();

  void GiveUpPlace() override { Drop(); }
  // Closes with 1001 (going away) once the queue has gone.
  void TakeLeave() override;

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
  // Closes with `code` once the queue has gone; nothing more is queued.
  void CloseWith(websocket::close_code code);
  void StartClose();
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
  bool awaiting_ = false;      // a command's answer is due
  bool closing_ = false;       // a close is due, once the queue and the answer due have gone
  bool closeStarted_ = false;  // nothing more is sent
  websocket::close_code closeCode_ = websocket::close_code::going_away;
  std::uint64_t joinedSeq_ = 0;  // the state sent on joining
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};
