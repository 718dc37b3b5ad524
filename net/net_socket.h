// The few socket calls a network line needs, on this system's sockets
// (BSD sockets on POSIX, Winsock on Windows), chosen by file. Errors are the
// system's own codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One address to connect to, in the system's socket address form.
struct SocketAddress {
  std::vector<std::uint8_t> address;  // a sockaddr of some family
};

namespace net {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// This system's codes for the failures the network line tells apart.
extern const std::uint32_t kBadHandle;
extern const std::uint32_t kInvalid;
extern const std::uint32_t kTimedOut;
extern const std::uint32_t kUnreachable;
extern const std::uint32_t kBrokenPipe;
extern const std::uint32_t kLineGone;

// Looks a host and port up: 0; the resolver's code (a positive number); or,
// when the system beneath the resolver failed, minus the system's code.
int Resolve(const std::string& host, const std::string& port, std::vector<SocketAddress>& endpoints);
std::string ResolveErrorText(int code);

// A connected stream socket with no Nagle delay, within `limitMs`; kNoSocket
// with `error` set otherwise.
Socket Connect(const SocketAddress& endpoint, int limitMs, std::uint32_t& error);

enum class Io { Done, WouldBlock, Closed, Failed };
// Non-blocking; `count` is what went or came.
Io Send(Socket s, const std::uint8_t* bytes, std::size_t size, std::size_t& count, std::uint32_t& error);
Io Receive(Socket s, std::uint8_t* buffer, std::size_t size, std::size_t& count, std::uint32_t& error);
// Waits up to `ms` for the socket to be readable (or writable): >0 ready,
// 0 timed out, <0 failed.
int Wait(Socket s, bool forWrite, int ms);
// Acknowledges what came at once, where the system allows it.
void AcknowledgeNow(Socket s);
void Close(Socket s);

}  // namespace net
