// The platform layer for network lines (tcp:// and rfc2217:// names): a
// socket to a serial device server. Exclusive use is the server's to
// enforce. On an RFC 2217 line the line settings are asked of the remote
// port and its answers are their read-back. A purge drops what has come
// here; it asks the server for nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/net_socket.h"
#include "net/network_address.h"
#include "serial/serial_platform.h"
#include "net/telnet_codec.h"

// Error codes of name resolution: this base plus the resolver's own code.
constexpr std::uint32_t kResolveErrorBase = 0x30000000;
constexpr bool IsResolveError(std::uint32_t code) {
  return code >= kResolveErrorBase && code < kResolveErrorBase + 0x10000;
}

class NetworkSerialPlatform : public SerialPlatform {
 public:
  // Looks a host and port up: 0 and the endpoints, or a resolver error
  // code (which LastError reports as kResolveErrorBase + code).
  using Resolver = std::function<int(const std::string& host, const std::string& port, std::vector<SocketAddress>&)>;

  // The system's resolver unless one is given (tests give their own).
  explicit NetworkSerialPlatform(Resolver resolver = {});
  ~NetworkSerialPlatform() override;

  // The longest a connect may take, in milliseconds.
  static constexpr int kConnectLimitMs = 3000;
  // The longest to wait for the server's answers to the line settings.
  static constexpr int kAnswerLimitMs = 2000;

  PortHandle OpenExclusive(const std::string& name) override;
  bool GetLineSettings(PortHandle h, LineSettings& settings) override;
  bool SetLineSettings(PortHandle h, const LineSettings& settings) override;
  bool SetQueueSizes(PortHandle h, std::uint32_t input, std::uint32_t output) override;
  bool SetEventMask(PortHandle h, std::uint32_t mask) override;
  bool Purge(PortHandle h, std::uint32_t flags) override;
  bool ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) override;
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override;
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override;
  void Sleep(std::uint32_t ms) override;
  void PollPause(PortHandle h, std::uint32_t ms) override;
  void Close(PortHandle h) override;
  std::uint32_t LastError() const override { return lastError_; }
  std::string ErrorText(std::uint32_t code) const override;

 private:
  struct Line {
    NetworkProtocol protocol = NetworkProtocol::RawTcp;
    std::deque<std::uint8_t> input;  // line data received, not yet read
    telnet::Decoder decoder;
    std::map<std::uint8_t, Bytes> answers;  // COM port answers by command
    LineSettings settings;
    bool gone = false;  // the server closed the connection
  };

  bool Fail(std::uint32_t error);
  Line* Find(PortHandle h);
  // Takes what the server has sent, without waiting. False once it is gone
  // or the connection failed.
  bool Pump(PortHandle h, Line& line);
  void Answer(PortHandle h, Line& line, const telnet::Command& command);
  // Takes what the server sends until its answer to `answer` has come; false
  // at the deadline (kTimedOut) or when the line fails.
  bool AwaitAnswer(PortHandle h, Line& line, std::uint8_t answer, std::int64_t deadline);
  bool SendAll(PortHandle h, const Bytes& bytes);

  Resolver resolver_;
  std::uint32_t lastError_ = 0;
  std::map<PortHandle, Line> lines_;
};
