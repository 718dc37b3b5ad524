// A listening socket of any front-end: accepts, admits each connection to a
// client's place (session_host.h), tells one over a limit so in the
// front-end's words, and hands the rest to the front-end's handler.
#pragma once

#include <memory>
#include <string>

#include "service/server/session_host.h"

// What a front-end does with the connections its listeners take.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  // Serves a client admitted to place `id` on `socket`.
  virtual void Start(tcp::socket socket, ClientPlaces::Id id) = 0;
  // What a client refused for `why` ("too many clients (32)") is sent, in
  // one write, before it is closed.
  virtual std::string Refusal(const std::string& why) const = 0;
  // Whether a client from `peer` may connect at all; one that may not is
  // closed at once, before it takes a place, without a byte (the handler
  // logs it). Every client by default.
  virtual bool Serves(const tcp::endpoint& peer) const {
    (void)peer;
    return true;
  }
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(SessionHost& host, std::shared_ptr<ConnectionHandler> handler);

  // Opens, claims (listen_socket.h), binds and listens; false with `ec`.
  bool Open(const tcp::endpoint& endpoint, boost::system::error_code& ec);
  tcp::endpoint LocalEndpoint() const;
  void Accept();
  // Takes no more connections: those waiting in the backlog are refused by
  // the system.
  void Close();

 private:
  void OnAccept(boost::system::error_code ec, tcp::socket socket);
  void RefuseOverLimit(tcp::socket& socket, const std::string& why);

  SessionHost& host_;
  std::shared_ptr<ConnectionHandler> handler_;
  tcp::acceptor acceptor_;
  net::steady_timer pause_;  // before accepting again after a failed accept
};
