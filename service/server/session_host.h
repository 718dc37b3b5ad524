// What every front-end's listeners and sessions share, on the one I/O
// thread: the io_context, the clients' places and who holds them, the line
// owner, and the stop sequence with its farewells. Plain Asio; no protocol.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "service/core/line_owner.h"
#include "service/server/client_places.h"
#include "service/server/client_session.h"
#include "service/server/endpoints.h"
#include "service/server/server.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;

class ConnectionHandler;
class Listener;

// Lives on the I/O thread; only its handlers touch it (but Stop).
class SessionHost {
 public:
  explicit SessionHost(ServerOptions options);
  ~SessionHost();

  // A connection from `address`: its place, or 0 with the reason in
  // `refusal`. The clients whose places it takes are closed.
  ClientPlaces::Id Admit(const std::string& address, std::string& refusal);

  // Binds a listener on each of `endpoints`, handing its connections to
  // `handler`; false, with the reason in `error`, when one cannot be bound.
  // `bound` gets each as a URL with `scheme` and its actual port
  // ("http://127.0.0.1:8100"). With `skipLacking`, an address the system
  // does not have ([::1] without IPv6) is left out rather than fatal.
  bool Listen(const std::vector<Endpoint>& endpoints, const std::string& scheme,
              const std::shared_ptr<ConnectionHandler>& handler, bool skipLacking, std::string& error,
              std::vector<std::string>& bound);

  // As Server::Run and Server::Stop.
  void Run();
  void Stop();

  const ServerOptions options;
  LineOwner* line = nullptr;
  ClientPlaces places;
  std::map<ClientPlaces::Id, ClientSession*> holders;  // the session in each place
  // A stop has come: no connection is taken, a request read now is
  // answered (a command: stopping) and its connection closed.
  bool stopping = false;
  // Every session has been told to take leave: the run ends with the last.
  bool leaving = false;
  // Declared after what the sessions touch as they end, so destroyed
  // before it: the sessions its handlers still hold end while the rest of
  // the host is there.
  net::io_context ioc{1};

 private:
  void WaitForSignal();
  void BeginStop();
  void SayFarewell();
  // Tells every session to take leave; the run ends as the last one goes
  // (or at the bound on farewells). True when none is left.
  bool TakeLeave();

  // Caught from construction to destruction, not only while Run runs: a
  // stop that comes after the program says where it listens but before Run,
  // or a second one while the line is being closed after Run, must not end
  // the program by the system's default action, cutting its wrap-up short.
  net::signal_set signals_{ioc};
  net::steady_timer farewell_{ioc};  // the bound on the farewells' writes
  std::vector<std::shared_ptr<Listener>> listeners_;
  std::thread lineStop_;  // lets the line's exchange end while the I/O thread serves on
};

// "http 127.0.0.1:40112": `api` and the client's address, or `api` alone
// when the socket has none.
std::string ClientName(const tcp::socket& socket, const char* api);

// A fixed send buffer for a client that is pushed to (a WebSocket, a text
// client): what one that does not read holds up is bounded by it and its
// outgoing queue, not by the system's autotuning (megabytes).
void FixSendBuffer(tcp::socket& socket);
