// A WebSocket client: the whole state on connect, then every event; its
// commands are answered with their id. One write in flight, a bounded
// queue behind it: a client that does not read is dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "service/http/shared_state.h"
#include "service/server/client_slot.h"
#include "service/server/outgoing_queue.h"
#include "service/server/subscribers.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession>,
                         public ClientSession,
                         public Subscriber {
 public:
  // Not `authorized`: the first message must give the token, and `slot`
  // listens only then.
  WebSocketSession(tcp::socket&& socket, std::shared_ptr<SharedState> shared, ClientSlot&& slot, std::string client,
                   bool authorized);
  ~WebSocketSession();

  void GiveUpPlace() override { Drop(); }
  // Closes with 1001 (going away) once the queue has gone.
  void TakeLeave() override;
  void Push(const std::shared_ptr<const std::string>& message) override { Send(message); }

  void Run(http::request<http::string_body> request);

 private:
  void OnAccept(beast::error_code ec);
  // Joins the clients told of every change, starting with the whole state.
  void Join();
  void DoRead();
  void OnRead(beast::error_code ec, std::size_t bytes);
  bool Authorize(const std::string& text);
  void RunCommand(const std::string& text);
  void OnAnswered(const std::shared_ptr<const std::string>& answer);
  void Send(std::shared_ptr<const std::string> message);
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
  std::shared_ptr<SharedState> shared_;
  SessionHost& host_;
  ClientSlot slot_;
  std::string client_;
  beast::flat_buffer buffer_;
  OutgoingQueue queue_;
  bool authorized_;
  bool dropped_ = false;
  bool awaiting_ = false;      // a command's answer is due
  bool closing_ = false;       // a close is due, once the queue and the answer due have gone
  bool closeStarted_ = false;  // nothing more is sent
  websocket::close_code closeCode_ = websocket::close_code::going_away;
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};
