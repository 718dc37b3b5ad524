// The text port for control systems, on the server's I/O thread (plain
// Asio), over the line owner. One listener of the line's events: a change
// of state goes to every subscriber as a "STATE ..." line. This header
// shows no Asio.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "service/core/line_events.h"
#include "service/server/endpoints.h"
#include "service/server/server.h"

struct TextOptions {
  std::vector<Endpoint> endpoints;  // --text; none by default
};

struct TextShared;

class TextFrontEnd : public LineListener {
 public:
  // The token and the clients' limits are `server`'s.
  TextFrontEnd(Server& server, TextOptions options);
  ~TextFrontEnd() override;
  TextFrontEnd(const TextFrontEnd&) = delete;
  TextFrontEnd& operator=(const TextFrontEnd&) = delete;

  // Binds every endpoint; false, with the reason in `error`, when one
  // cannot be bound. `bound` gets each as "text://127.0.0.1:8101".
  bool Listen(std::string& error, std::vector<std::string>& bound);

  // From the line owner's thread: handed to the I/O thread.
  void OnState(const SwitcherState& state) override;
  // The text port tells of no exchange.
  void OnExchange(const ServiceTraffic&) override {}

 private:
  TextOptions options_;
  std::shared_ptr<TextShared> shared_;
};
