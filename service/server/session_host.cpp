// The places the sessions hold, the listeners, and the stop with the
// farewell every session is told.
#include "service/server/session_host.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "service/server/listener.h"
#include "service/server/server_signals.h"

namespace {

// How long a stop waits for its farewells (the answers in flight, the
// WebSocket's close, the text port's last line) to be taken.
constexpr int kFarewellMs = 2000;
constexpr int kSendBuffer = 64 * 1024;

ClientLimits LimitsOf(const ServerOptions& o) {
  return ClientLimits{o.maxClients, o.maxSubscribers, o.maxClientsPerAddress};
}

}  // namespace

SessionHost::SessionHost(ServerOptions options) : options(std::move(options)), places(LimitsOf(this->options)) {
  for (const int signal : ServerStopSignals()) {
    boost::system::error_code ignored;
    signals_.add(signal, ignored);
  }
}

SessionHost::~SessionHost() = default;

ClientPlaces::Id SessionHost::Admit(const std::string& address, std::string& refusal) {
  ClientPlaces::Admission admission = places.Admit(address);
  for (const ClientPlaces::Id id : admission.evicted) {
    const auto it = holders.find(id);
    if (it == holders.end()) continue;
    ClientSession* holder = it->second;
    holders.erase(it);
    holder->GiveUpPlace();
  }
  refusal = admission.refusal;
  return admission.id;
}

bool SessionHost::Listen(const std::vector<Endpoint>& endpoints, const std::string& scheme,
                         const std::shared_ptr<ConnectionHandler>& handler, bool skipLacking, std::string& error,
                         std::vector<std::string>& bound) {
  for (const Endpoint& endpoint : endpoints) {
    boost::system::error_code ec;
    const auto address = net::ip::make_address(endpoint.address, ec);
    if (ec) {
      error = endpoint.address + ": " + ec.message();
      return false;
    }
    auto listener = std::make_shared<Listener>(*this, handler);
    if (!listener->Open(tcp::endpoint(address, endpoint.port), ec)) {
      // The built-in pair on a system without IPv6 (a container, a kernel
      // booted without it): the address it lacks is left out.
      const bool lacking = ec == boost::system::errc::address_not_available ||
                           ec == boost::system::errc::address_family_not_supported;
      if (skipLacking && lacking) continue;
      error = "cannot listen on " + EndpointText(endpoint) + ": " + ec.message();
      return false;
    }
    bound.push_back(scheme + "://" + EndpointText(Endpoint{endpoint.address, listener->LocalEndpoint().port()}));
    listener->Accept();
    listeners_.push_back(listener);
  }
  return true;
}

void SessionHost::Run() {
  // A stop caught before Run is delivered to this wait at once.
  WaitForSignal();
  ioc.run();
  // Sessions still there go with the io_context, as the program ends.
  leaving = false;
  if (lineStop_.joinable()) lineStop_.join();
}

void SessionHost::Stop() {
  net::post(ioc, [this] { BeginStop(); });
}

// Every further stop signal is caught and changes nothing: the stop
// under way ends as it would.
void SessionHost::WaitForSignal() {
  signals_.async_wait([this](const boost::system::error_code& ec, int) {
    if (ec) return;
    BeginStop();
    WaitForSignal();
  });
}

// On the I/O thread, once: no connection is taken from now on. The line
// owner stops on a thread of its own (it lets the exchange on the line
// end, which takes up to the line's time-outs), while this thread serves
// on: the answers to the exchange and to the commands still waiting
// (stopping) reach their clients. Then every client is told.
void SessionHost::BeginStop() {
  if (stopping) return;
  stopping = true;
  for (const auto& listener : listeners_) listener->Close();
  const auto stopLine = [this] {
    if (line != nullptr) line->Stop();
    // Posted after every answer the line owner posted.
    net::post(ioc, [this] { SayFarewell(); });
  };
  try {
    lineStop_ = std::thread(stopLine);
  } catch (const std::system_error&) {
    stopLine();  // no thread to be had: the I/O thread waits for the line
  }
}

void SessionHost::SayFarewell() {
  if (TakeLeave()) return ioc.stop();
  // A client that takes nothing holds the stop for this long at most.
  farewell_.expires_after(std::chrono::milliseconds(kFarewellMs));
  farewell_.async_wait([this](boost::system::error_code ec) {
    if (!ec) ioc.stop();
  });
}

bool SessionHost::TakeLeave() {
  leaving = true;
  // A session told may leave its place meanwhile: walk a copy.
  std::vector<ClientPlaces::Id> ids;
  for (const auto& [id, holder] : holders) ids.push_back(id);
  for (const ClientPlaces::Id id : ids) {
    const auto it = holders.find(id);
    if (it != holders.end()) it->second->TakeLeave();
  }
  return places.Count() == 0;
}

std::string ClientName(const tcp::socket& socket, const char* api) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return api;
  return std::string(api) + " " + EndpointText(Endpoint{peer.address().to_string(), peer.port()});
}

void FixSendBuffer(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(net::socket_base::send_buffer_size(kSendBuffer), ignored);
}
