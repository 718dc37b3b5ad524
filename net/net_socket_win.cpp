/*
 * Resolves names and carries bytes over Winsock, which must be started before use and reports
 * socket errors through WSAGetLastError. Resolve and Connect start it on demand; the other calls
 * rely on a socket that Connect has made. Connect also puts the socket in non-blocking mode, and
 * Send and Receive depend on that for their WouldBlock result.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/net_socket.h"
#include "serial/serial_platform.h"

namespace net {

// ERROR_ and WSA codes share the system's one numbering, so either kind fits the same error value.
const std::uint32_t kBadHandle = ERROR_INVALID_HANDLE;
const std::uint32_t kInvalid = ERROR_INVALID_PARAMETER;
const std::uint32_t kTimedOut = WSAETIMEDOUT;
const std::uint32_t kUnreachable = WSAEHOSTUNREACH;
const std::uint32_t kBrokenPipe = ERROR_BROKEN_PIPE;
const std::uint32_t kLineGone = WSAECONNRESET;

namespace {

// Winsock is started once, for the life of the program.
bool Started() {
  // The first call runs the start-up and its result is kept: after a failure each later call gives
  // false without another try.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Socket is signed and SOCKET unsigned; the cast turns kNoSocket (-1) into INVALID_SOCKET.
SOCKET Native(Socket s) { return static_cast<SOCKET>(s); }

}  // namespace

int Resolve(const std::string& host, const std::string& port, std::vector<SocketAddress>& endpoints) {
  if (!Started()) return WSANOTINITIALISED;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) return status;  // a WSA error code
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
    endpoints.push_back(SocketAddress{std::vector<std::uint8_t>(bytes, bytes + a->ai_addrlen)});
  }
  freeaddrinfo(found);
  return 0;
}

// Resolve passes WSA codes on unchanged, so there is no sign to turn back here.
std::string ResolveErrorText(int code) { return SystemErrorText(static_cast<std::uint32_t>(code)); }

int Wait(Socket s, bool forWrite, int ms) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(Native(s), &ready);
  // Winsock reports a failed connection attempt in this set, not as writable; without it a refusal
  // would be noticed only when the limit ran out.
  FD_SET(Native(s), &failed);
  // 2500 ms becomes 2 s and 500000 microseconds. Winsock ignores the first argument of select.
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  const int r = select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &limit);
  return r == SOCKET_ERROR ? -1 : r;
}

Socket Connect(const SocketAddress& endpoint, int limitMs, std::uint32_t& error) {
  if (!Started()) {
    error = WSANOTINITIALISED;
    return kNoSocket;
  }
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
  const SOCKET s = socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    error = static_cast<std::uint32_t>(WSAGetLastError());
    return kNoSocket;
  }
  u_long nonBlocking = 1;
  // Winsock has no per-call flag like MSG_DONTWAIT, so the mode set here is what keeps Send and
  // Receive from blocking. It also makes connect return at once, which lets Wait bound the attempt
  // by `limitMs`.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  if (connect(s, address, static_cast<int>(endpoint.address.size())) == SOCKET_ERROR) {
    int failure = WSAGetLastError();
    // The attempt is under way, not failed. Once Wait sees it end, getsockopt overwrites `failure`
    // with the real outcome, 0 when connected.
    if (failure == WSAEWOULDBLOCK) {
      const int r = Wait(static_cast<Socket>(s), true, limitMs);
      int length = sizeof failure;
      if (r == 0) {
        failure = WSAETIMEDOUT;
      } else if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length) != 0) {
        failure = WSAGetLastError();
      }
    }
    if (failure != 0) {
      closesocket(s);
      error = static_cast<std::uint32_t>(failure);
      return kNoSocket;
    }
  }
  // One request is one segment: no waiting for more to send.
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<Socket>(s);
}

Io Send(Socket s, const std::uint8_t* bytes, std::size_t size, std::size_t& count, std::uint32_t& error) {
  count = 0;
  const int n = send(Native(s), reinterpret_cast<const char*>(bytes), static_cast<int>(size), 0);
  if (n != SOCKET_ERROR) {
    count = static_cast<std::size_t>(n);
    return Io::Done;
  }
  const int failure = WSAGetLastError();
  if (failure == WSAEWOULDBLOCK) return Io::WouldBlock;
  error = static_cast<std::uint32_t>(failure);
  return Io::Failed;
}

Io Receive(Socket s, std::uint8_t* buffer, std::size_t size, std::size_t& count, std::uint32_t& error) {
  count = 0;
  const int n = recv(Native(s), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
  if (n > 0) {
    count = static_cast<std::size_t>(n);
    return Io::Done;
  }
  // The peer has closed its side in good order; no error code goes with this.
  if (n == 0) return Io::Closed;
  const int failure = WSAGetLastError();
  if (failure == WSAEWOULDBLOCK) return Io::WouldBlock;
  error = static_cast<std::uint32_t>(failure);
  return Io::Failed;
}

// Winsock offers no per-read quick acknowledgement.
void AcknowledgeNow(Socket) {}

void Close(Socket s) { closesocket(Native(s)); }

}  // namespace net
