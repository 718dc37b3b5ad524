// The service's network side: HTTP/JSON and the WebSocket on one I/O thread
// (Boost.Beast), over the line owner. This header shows no Beast: the
// program and the tests see plain options and calls.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "service/endpoints.h"
#include "service/line_owner.h"

struct ServerOptions {
  std::vector<Endpoint> endpoints;     // none: no HTTP at all
  // `endpoints` are the built-in pair, not given: one of them the system
  // does not have ([::1] without IPv6) is left out rather than fatal.
  bool defaultEndpoints = false;
  std::vector<Endpoint> textEndpoints; // the text port's; none by default
  std::vector<std::string> hostNames;  // --host-name: more names the Host header may give
  std::string token;                   // asked of every client when not empty
  std::size_t maxClients = 32;         // HTTP connections and WebSockets together
  unsigned idleSeconds = 60;           // an HTTP connection with no request for this long is closed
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
  // Stop.
  void Run();
  // From any thread: Run returns soon after.
  void Stop();

  // From the line owner's thread: handed to the I/O thread.
  void OnState(const SwitcherState& state) override;
  void OnExchange(const ServiceTraffic& exchange) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
