// The server every front-end shares, as the program sees it: the clients'
// limits, one I/O thread and the stop. Each front-end (http/, text/, and
// the ones to come) is built on it, opens its own listeners on it and
// registers with the line's events (core/line_events.h) on its own; this
// header shows no Asio: the program sees plain options and calls.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "service/core/line_owner.h"

struct ServerOptions {
  std::string token;  // asked of every client when not empty
  // The limits on clients (client_places.h): request clients (HTTP
  // connections, text clients), subscribers (WebSockets, text clients
  // after SUBSCRIBE), and connections of every kind from one address.
  std::size_t maxClients = 32;
  std::size_t maxSubscribers = 128;
  std::size_t maxClientsPerAddress = 16;
  // A text client that sends nothing for this long is hung up on; an HTTP
  // answer not taken in this long is given up.
  unsigned idleSeconds = 60;
  // A WebSocket or text client this many bytes behind (queued here, beyond
  // what the system's socket buffer took) is dropped.
  std::size_t clientQueueBytes = 1024 * 1024;
};

// How long a client that owes the token (text AUTH, a WebSocket's first
// message) may take to give it.
inline unsigned AuthSeconds(const ServerOptions& options) { return options.idleSeconds < 10 ? options.idleSeconds : 10; }

class SessionHost;

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The line the front-ends' commands go to; before Run.
  void Attach(LineOwner& line);
  // Serves on this thread until SIGINT or SIGTERM (ServerStopSignals) or
  // Stop, and then until the stop is done: no connection is taken, the
  // line owner is stopped (Attach's; the exchange on the line ends and its
  // client is answered, the commands still waiting are answered
  // "stopping"), then every client is told in its protocol's words (a
  // WebSocket closes with 1001, a text client gets "ER stopping: ..."),
  // the last of them given 2 s.
  void Run();
  // From any thread: Run ends as after a stop signal.
  void Stop();

  // What the front-ends' listeners and sessions share (session_host.h).
  SessionHost& Host() const { return *host_; }

 private:
  std::unique_ptr<SessionHost> host_;
};
