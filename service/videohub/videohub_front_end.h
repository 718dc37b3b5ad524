// The Videohub router protocol on TCP (usually port 9990), on the server's
// I/O thread (plain Asio), over the line owner: the M2100 as an 18 x 4
// router for the panels and control systems that speak it. One listener
// of the line's events: each change goes to every client as the blocks
// that changed, the locks as that client sees them. This header shows no
// Asio.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "service/core/line_events.h"
#include "service/server/endpoints.h"
#include "service/server/server.h"
#include "service/videohub/videohub_access.h"
#include "service/videohub/videohub_locks.h"
#include "service/videohub/videohub_view.h"

struct VideohubOptions {
  std::vector<Endpoint> endpoints;  // --videohub; none by default
  // --videohub-allow: the clients served; empty: every client (a port
  // bound to loopback only).
  std::vector<AddressRange> allow;
  VideohubLockRules locks;  // --videohub-protect, --videohub-force-unlock
  VideohubIdentity identity;
};

// This computer's name, for the default friendly name; empty when the
// system gives none.
std::string HostName();

struct VideohubShared;

class VideohubFrontEnd : public LineListener {
 public:
  // The clients' limits are `server`'s; the protocol has no password, so
  // the token asks nothing here (the allow-list guards a wider bind).
  VideohubFrontEnd(Server& server, VideohubOptions options);
  ~VideohubFrontEnd() override;
  VideohubFrontEnd(const VideohubFrontEnd&) = delete;
  VideohubFrontEnd& operator=(const VideohubFrontEnd&) = delete;

  // Binds every endpoint; false, with the reason in `error`, when one
  // cannot be bound. `bound` gets each as "videohub://127.0.0.1:9990".
  bool Listen(std::string& error, std::vector<std::string>& bound);

  // From the line owner's thread: handed to the I/O thread.
  void OnState(const SwitcherState& state) override;
  void OnExchange(const ServiceTraffic&) override {}

 private:
  std::shared_ptr<VideohubShared> shared_;
};
