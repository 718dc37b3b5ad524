// The service's network side: HTTP/JSON and the WebSocket on one I/O thread
// (Boost.Beast), over the line owner. This header shows no Beast: the
// program and the tests see plain options and calls.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "service/server/endpoints.h"
#include "service/core/line_owner.h"

struct ServerOptions {
  std::vector<Endpoint> endpoints;     // none: no HTTP at all
  // `endpoints` are the built-in pair, not given: one of them the system
  // does not have ([::1] without IPv6) is left out rather than fatal.
  bool defaultEndpoints = false;
  std::vector<Endpoint> textEndpoints; // the text port's; none by default
  std::vector<std::string> hostNames;  // --host-name: more names the Host header may give
  std::string token;                   // asked of every client when not empty
  // The limits on clients (client_places.h): request clients (HTTP
  // connections, text clients), subscribers (WebSockets, text clients
  // after SUBSCRIBE), and connections of every kind from one address.
  std::size_t maxClients = 32;
  std::size_t maxSubscribers = 128;
  std::size_t maxClientsPerAddress = 16;
  // An HTTP connection gives each request's header block whole within
  // this time of its accept or of its last answer, else it is closed.
  unsigned headerSeconds = 5;
  // A text client that sends nothing for this long is hung up on; an HTTP
  // answer not taken in this long is given up.
  unsigned idleSeconds = 60;
  // A WebSocket or text client this many bytes behind (queued here, beyond
  // what the system's socket buffer took) is dropped.
  std::size_t clientQueueBytes = 1024 * 1024;
};

class ServiceServer : public LineListener {
 public:
  explicit ServiceServer(ServerOptions options);
  ~ServiceServer() override;
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // The line the routes work on; before Listen.
  void Attach(LineOwner& line);
  // Binds every endpoint; false, with the reason in `error`, when one
  // cannot be bound. `bound` gets each as a URL with its actual port:
  // "http://127.0.0.1:8100", then "text://127.0.0.1:8101".
  bool Listen(std::string& error, std::vector<std::string>& bound);
  // Serves on this thread until SIGINT or SIGTERM (ServerStopSignals) or
  // Stop, and then until the stop is done: no connection is taken, the
  // line owner is stopped (Attach's; the exchange on the line ends and its
  // client is answered, the commands still waiting are answered
  // "stopping"), then every client is told (a WebSocket closes with 1001,
  // a text client gets "ER stopping: ..."), the last of them given 2 s.
  void Run();
  // From any thread: Run ends as after a stop signal.
  void Stop();

  // From the line owner's thread: handed to the I/O thread.
  void OnState(const SwitcherState& state) override;
  void OnExchange(const ServiceTraffic& exchange) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
