// Network lines: a serial port behind a device server, named by a URL.
//   tcp://HOST:PORT       raw TCP: the bytes on the socket are the line's
//   rfc2217://HOST:PORT   Telnet with the COM port control option (RFC 2217)
// HOST is a name, an IPv4 address or a bracketed IPv6 address ("[::1]").
#pragma once

#include <optional>
#include <string>

enum class NetworkProtocol { RawTcp, Rfc2217 };

struct NetworkAddress {
  NetworkProtocol protocol;
  std::string host;  // without brackets
  std::string port;  // decimal, 1 to 65535
};

// Whether `name` names a network line at all (by its scheme).
bool IsNetworkName(const std::string& name);

// The parts of a network line's name; nullopt when it is malformed.
std::optional<NetworkAddress> ParseNetworkName(const std::string& name);
