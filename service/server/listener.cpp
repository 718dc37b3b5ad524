#include "service/server/listener.h"

#include <utility>

#include "service/server/client_socket.h"
#include "service/server/listen_socket.h"

namespace {

constexpr int kAcceptPauseMs = 100;

}  // namespace

Listener::Listener(SessionHost& host, std::shared_ptr<ConnectionHandler> handler)
    : host_(host), handler_(std::move(handler)), acceptor_(host.ioc), pause_(host.ioc) {}

bool Listener::Open(const tcp::endpoint& endpoint, boost::system::error_code& ec) {
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) {
    if (const int code = ClaimListeningPort(static_cast<std::uintptr_t>(acceptor_.native_handle()))) {
      ec = boost::system::error_code(code, boost::system::system_category());
    }
  }
  // [::1] and 127.0.0.1 are two listeners, not one dual-stack one.
  if (!ec && endpoint.address().is_v6()) acceptor_.set_option(net::ip::v6_only(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  return !ec;
}

tcp::endpoint Listener::LocalEndpoint() const {
  boost::system::error_code ec;
  return acceptor_.local_endpoint(ec);
}

void Listener::Accept() {
  acceptor_.async_accept(net::make_strand(host_.ioc),
                         [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
                           self->OnAccept(ec, std::move(socket));
                         });
}

void Listener::Close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  pause_.cancel();
}

void Listener::OnAccept(boost::system::error_code ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
  if (ec) {
    // Out of descriptors (EMFILE) or buffers: the connection stays in the
    // backlog, and an accept at once would fail at once, spinning a CPU.
    pause_.expires_after(std::chrono::milliseconds(kAcceptPauseMs));
    pause_.async_wait([self = shared_from_this()](boost::system::error_code wait) {
      if (!wait) self->Accept();
    });
    return;
  }
  boost::system::error_code gone;
  const auto peer = socket.remote_endpoint(gone);
  std::string refusal;
  const bool served = !gone && handler_->Serves(peer);
  const ClientPlaces::Id id = served ? host_.Admit(peer.address().to_string(), refusal) : 0;
  if (!served) {
    // Reset before it was taken, or not to be served: nobody to answer.
    boost::system::error_code ignored;
    socket.close(ignored);
  } else if (id == 0) {
    RefuseOverLimit(socket, refusal);
  } else {
    // Requests, answers and pushes of a few hundred bytes each: none may
    // wait for the peer's acknowledgement of the one before (Nagle).
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    WatchClientConnection(static_cast<std::uintptr_t>(socket.native_handle()));
    handler_->Start(std::move(socket), id);
  }
  Accept();
}

// Over a limit: told so in one write that never waits (a fresh socket's
// buffer takes it), and closed before a byte is read.
void Listener::RefuseOverLimit(tcp::socket& socket, const std::string& why) {
  const std::string text = handler_->Refusal(why);
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(net::buffer(text), ignored);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}
