// The HTTP front-end: the JSON API, the WebSocket and the panel's files on
// the server's I/O thread (Boost.Beast), over the line owner. One listener
// of the line's events: a change of state or an exchange goes to every
// WebSocket client. This header shows no Beast: the program sees plain
// options and calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/core/line_events.h"
#include "service/http/http_options.h"
#include "service/server/server.h"

struct SharedState;

class HttpFrontEnd : public LineListener {
 public:
  // The token and the clients' limits are `server`'s.
  HttpFrontEnd(Server& server, HttpOptions options);
  ~HttpFrontEnd() override;
  HttpFrontEnd(const HttpFrontEnd&) = delete;
  HttpFrontEnd& operator=(const HttpFrontEnd&) = delete;

  // Binds every endpoint; false, with the reason in `error`, when one
  // cannot be bound (or, of the built-in pair, neither). `bound` gets each
  // as a URL with its actual port: "http://127.0.0.1:8100".
  bool Listen(std::string& error, std::vector<std::string>& bound);

  // From the line owner's thread: handed to the I/O thread.
  void OnState(const SwitcherState& state) override;
  void OnExchange(const ServiceTraffic& exchange) override;

 private:
  std::shared_ptr<SharedState> shared_;
};
