/*
 * Presents TCP connections as serial ports, speaking either raw TCP or Telnet with the COM port
 * option. OpenExclusive resolves the name, connects and enters a Line in lines_, keyed by the
 * socket, which doubles as the port handle. Received bytes come in through Pump, which puts data
 * in the line's input and hands Telnet commands to Answer; ClearErrors, Purge and SetLineSettings
 * drive it, while Read merely empties the input. Outgoing bytes go through SendAll. Failures are
 * recorded in lastError_ through Fail.
 */
#include "net/network_serial_platform.h"

#include "platform/clock.h"


namespace {


// Most significant byte first, as RFC 2217 sends a baud rate: 115200 (0x0001C200) gives 00 01 C2
// 00.
Bytes BigEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

}  // namespace

NetworkSerialPlatform::NetworkSerialPlatform(Resolver resolver)
    : resolver_(resolver ? std::move(resolver) : Resolver(net::Resolve)) {}

NetworkSerialPlatform::~NetworkSerialPlatform() {
  for (auto& entry : lines_) net::Close(entry.first);
}

bool NetworkSerialPlatform::Fail(std::uint32_t error) {
  lastError_ = error;
  return false;
}

NetworkSerialPlatform::Line* NetworkSerialPlatform::Find(PortHandle h) {
  const auto it = lines_.find(h);
  if (it == lines_.end()) {
    Fail(net::kBadHandle);
    return nullptr;
  }
  return &it->second;
}

std::string NetworkSerialPlatform::ErrorText(std::uint32_t code) const {
  if (IsResolveError(code)) return net::ResolveErrorText(static_cast<int>(code - kResolveErrorBase));
  return SystemErrorText(code);
}

PortHandle NetworkSerialPlatform::OpenExclusive(const std::string& name) {
  const auto address = ParseNetworkName(name);
  if (!address) {
    Fail(net::kInvalid);
    return kNoPort;
  }
  std::vector<SocketAddress> endpoints;
  if (const int status = resolver_(address->host, address->port, endpoints); status != 0) {
    // A negative status is a system code and is stored plain (-5 as 5). A positive one is moved up
    // by kResolveErrorBase, which ErrorText takes off again to find the resolver's text.
    Fail(status < 0 ? static_cast<std::uint32_t>(-status) : kResolveErrorBase + static_cast<std::uint32_t>(status));
    return kNoPort;
  }
  net::Socket socket = net::kNoSocket;
  // This stands when the resolver succeeds without giving an address; otherwise the last attempt
  // or the spent limit decides.
  std::uint32_t error = net::kUnreachable;
  // One limit covers all the addresses together: each attempt gets only the time the earlier ones
  // left.
  const std::int64_t deadline = MonotonicMs() + kConnectLimitMs;
  for (const SocketAddress& endpoint : endpoints) {
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      error = net::kTimedOut;
      break;
    }
    socket = net::Connect(endpoint, static_cast<int>(left), error);
    if (socket != net::kNoSocket) break;
  }
  if (socket == net::kNoSocket) {
    Fail(error);
    return kNoPort;
  }
  const PortHandle h = socket;
  Line& line = lines_[h];
  line = Line{};
  line.protocol = address->protocol;
  if (line.protocol == NetworkProtocol::Rfc2217) {
    // Ask for the COM port option and an 8-bit clean line both ways.
    Bytes hello = telnet::Negotiation(telnet::WILL, telnet::OPT_COM_PORT);
    for (const Bytes& more : {telnet::Negotiation(telnet::WILL, telnet::OPT_BINARY),
                              telnet::Negotiation(telnet::DO, telnet::OPT_BINARY)}) {
      hello.insert(hello.end(), more.begin(), more.end());
    }
    if (!SendAll(h, hello)) {
      const std::uint32_t failed = lastError_;
      // The caller never gets this handle, so the line is dropped here; otherwise its socket would
      // stay open until the destructor.
      Close(h);
      Fail(failed);
      return kNoPort;
    }
  }
  return h;
}

bool NetworkSerialPlatform::SendAll(PortHandle h, const Bytes& bytes) {
  // One budget for the whole: a server that takes a byte now and then must
  // not stretch a write without end.
  const std::int64_t deadline = MonotonicMs() + WRITE_BUDGET_MS;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    std::size_t n = 0;
    std::uint32_t error = 0;
    switch (net::Send(h, bytes.data() + sent, bytes.size() - sent, n, error)) {
      case net::Io::Done:
        sent += n;
        break;
      case net::Io::WouldBlock: {
        const std::int64_t left = deadline - MonotonicMs();
        if (left <= 0 || net::Wait(h, true, static_cast<int>(left)) <= 0) return Fail(net::kTimedOut);
        break;
      }
      default:
        return Fail(error);
    }
  }
  return true;
}

void NetworkSerialPlatform::Answer(PortHandle h, Line& line, const telnet::Command& c) {
  using namespace telnet;
  if (c.verb == SB) {
    // COM port answers are kept as the settings' read-back; the line-state
    // and modem-state notifications are of no use to the console.
    if (c.option == OPT_COM_PORT && !c.payload.empty()) {
      // The first payload byte names the answer and the rest is its value; a repeated answer
      // replaces the earlier one.
      line.answers[c.payload[0]] = Bytes(c.payload.begin() + 1, c.payload.end());
    }
    return;
  }
  // What the console asked for is welcome; everything else is declined.
  const bool wanted = c.option == OPT_BINARY || (c.option == OPT_COM_PORT && (c.verb == DO || c.verb == DONT));
  if (c.verb == DO && !wanted) SendAll(h, Negotiation(WONT, c.option));
  if (c.verb == WILL && !wanted) SendAll(h, Negotiation(DONT, c.option));
}

// Reads until the socket has nothing more for now, then returns true; false means the line is
// gone. Nothing here resets `gone`, so a failed receive gives the system's code once and later
// calls give kLineGone. Bytes already in the input stay there.
bool NetworkSerialPlatform::Pump(PortHandle h, Line& line) {
  std::uint8_t buffer[4096];
  while (!line.gone) {
    std::size_t n = 0;
    std::uint32_t error = 0;
    switch (net::Receive(h, buffer, sizeof buffer, n, error)) {
      case net::Io::Done:
        net::AcknowledgeNow(h);
        if (line.protocol == NetworkProtocol::RawTcp) {
          line.input.insert(line.input.end(), buffer, buffer + n);
        } else {
          std::vector<telnet::Command> commands;
          line.decoder.Feed(buffer, n, line.input, commands);
          for (const auto& c : commands) Answer(h, line, c);
        }
        break;
      case net::Io::WouldBlock:
        return true;
      case net::Io::Closed:
        line.gone = true;
        break;
      case net::Io::Failed:
        line.gone = true;
        return Fail(error);
    }
  }
  return Fail(net::kLineGone);
}

bool NetworkSerialPlatform::AwaitAnswer(PortHandle h, Line& line, std::uint8_t answer, std::int64_t deadline) {
  while (line.answers.count(answer) == 0) {
    if (!Pump(h, line)) return false;
    // Pump may just have brought the answer; waiting for further bytes then could run into the
    // deadline.
    if (line.answers.count(answer) != 0) break;
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0 || net::Wait(h, false, static_cast<int>(left)) <= 0) return Fail(net::kTimedOut);
  }
  return true;
}

bool NetworkSerialPlatform::GetLineSettings(PortHandle h, LineSettings& settings) {
  Line* line = Find(h);
  if (line == nullptr) return false;
  settings = line->settings;
  return true;
}

bool NetworkSerialPlatform::SetLineSettings(PortHandle h, const LineSettings& settings) {
  Line* line = Find(h);
  if (line == nullptr) return false;
  if (line->protocol == NetworkProtocol::RawTcp) {
    // The server's line settings are its own; nothing to ask.
    line->settings = settings;
    return true;
  }
  if (settings.dataBits != 8 || settings.parity != LineParity::None || settings.stopBits != LineStopBits::One) {
    return Fail(net::kInvalid);
  }
  using namespace telnet;
  const struct {
    std::uint8_t command;
    Bytes value;
  } asks[] = {
      {CPC_SET_BAUDRATE, BigEndian32(settings.baudRate)},
      {CPC_SET_DATASIZE, {8}},
      {CPC_SET_PARITY, {kParityNone}},
      {CPC_SET_STOPSIZE, {kStopSizeOne}},
  };
  Bytes request;
  for (const auto& ask : asks) {
    // An answer carries the request's code plus SERVER_OFFSET. One left from an earlier call would
    // pass for the reply to this one.
    line->answers.erase(static_cast<std::uint8_t>(ask.command + SERVER_OFFSET));
    const Bytes command = ComPortCommand(ask.command, ask.value);
    request.insert(request.end(), command.begin(), command.end());
  }
  if (!SendAll(h, request)) return false;
  // The answers are the read-back: each must name what was asked.
  const std::int64_t deadline = MonotonicMs() + kAnswerLimitMs;
  for (const auto& ask : asks) {
    const std::uint8_t answer = static_cast<std::uint8_t>(ask.command + SERVER_OFFSET);
    if (!AwaitAnswer(h, *line, answer, deadline)) return false;
    if (line->answers[answer] != ask.value) return Fail(net::kInvalid);
  }
  // Reached only when each answer matched, so after a failure GetLineSettings still gives the
  // earlier values.
  line->settings = settings;
  return true;
}

bool NetworkSerialPlatform::SetQueueSizes(PortHandle h, std::uint32_t, std::uint32_t) { return Find(h) != nullptr; }

bool NetworkSerialPlatform::SetEventMask(PortHandle h, std::uint32_t) { return Find(h) != nullptr; }

bool NetworkSerialPlatform::Purge(PortHandle h, std::uint32_t) {
  Line* line = Find(h);
  if (line == nullptr) return false;
  // Bytes still waiting in the socket must be brought in first, or they would turn up after the
  // purge as fresh input.
  if (!Pump(h, *line)) return false;
  line->input.clear();
  // A remote purge is not asked for: the server carries it out on its side
  // of the line when it gets to it, which may be after the request that
  // follows, or its answer, and loses it (ser2net's does, confirmed or not).
  // What has come here is dropped.
  return true;
}

bool NetworkSerialPlatform::ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) {
  bytesWaiting = 0;
  Line* line = Find(h);
  if (line == nullptr) return false;
  const bool up = Pump(h, *line);
  bytesWaiting = static_cast<std::uint32_t>(line->input.size());
  // Bytes that arrived before the server went can still be read.
  return up || bytesWaiting > 0;
}

// Takes only what an earlier Pump stored and never touches the socket, so ClearErrors has to come
// first. An empty input on a live line gives true with `got` at 0; a line that is gone fails only
// once its last bytes have been read.
bool NetworkSerialPlatform::Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) {
  got = 0;
  Line* line = Find(h);
  if (line == nullptr) return false;
  while (got < want && !line->input.empty()) {
    buffer[got++] = line->input.front();
    line->input.pop_front();
  }
  if (got == 0 && line->gone) return Fail(net::kLineGone);
  return true;
}

bool NetworkSerialPlatform::Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count,
                                  std::uint32_t& written) {
  written = 0;
  Line* line = Find(h);
  if (line == nullptr) return false;
  if (line->gone) return Fail(net::kBrokenPipe);
  // Telnet data must escape the command byte 0xFF, so `out` can be longer than `count`; `written`
  // counts the caller's bytes, not those on the wire. It stays 0 on failure, even when part of
  // `out` has gone.
  const Bytes out = line->protocol == NetworkProtocol::Rfc2217 ? telnet::Escape(bytes, count)
                                                                : Bytes(bytes, bytes + count);
  if (!SendAll(h, out)) return false;
  written = count;
  return true;
}

void NetworkSerialPlatform::Sleep(std::uint32_t ms) { PauseMs(ms); }

void NetworkSerialPlatform::PollPause(PortHandle h, std::uint32_t ms) {
  // Ends as soon as the server sends something or goes.
  const auto it = lines_.find(h);
  // An unknown handle still costs the full pause, so a caller that polls in a loop does not spin.
  if (it == lines_.end()) {
    Sleep(ms);
    return;
  }
  if (it->second.gone || !it->second.input.empty()) return;
  net::Wait(h, false, static_cast<int>(ms));
}

void NetworkSerialPlatform::Close(PortHandle h) {
  const auto it = lines_.find(h);
  if (it == lines_.end()) return;
  net::Close(h);
  lines_.erase(it);
}
