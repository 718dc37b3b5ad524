/*
 * Carries the serial platform's calls over a TCP connection, either raw or as Telnet with the RFC
 * 2217 COM port option. OpenExclusive resolves the name, connects and stores a Line under the
 * socket descriptor, which is also the port handle. Pump moves received bytes into the line's
 * input queue and passes Telnet commands to Answer. Read takes from that queue without touching
 * the socket, so ClearErrors, which pumps, has to run first for new bytes to be seen. Failures
 * leave their code in lastError_: an errno value, or a resolver code shifted by kResolveErrorBase.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/network_serial_platform.h"

namespace {

// Monotonic, so setting the system clock neither shortens nor stretches a deadline.
std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int SystemResolve(const std::string& host, const std::string& port, std::vector<Endpoint>& endpoints) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be a number; service names are not looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) return status;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
    // The address bytes are copied because freeaddrinfo releases the list they stand in.
    endpoints.push_back(Endpoint{std::vector<std::uint8_t>(bytes, bytes + a->ai_addrlen)});
  }
  freeaddrinfo(found);
  return 0;
}

// Waits up to `ms` for `events` on `fd`; the poll's result.
int WaitFor(int fd, short events, int ms, short& revents) {
  const std::int64_t deadline = NowMs() + ms;
  for (;;) {
    pollfd p{fd, events, 0};
    // Worked out again after each interrupted poll, so signals cannot lengthen the wait. Once the
    // time is up, poll still looks once without waiting.
    const std::int64_t left = deadline - NowMs();
    const int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) continue;
    revents = p.revents;
    return r;
  }
}

// A bounded, non-blocking connect; the socket, or -1 with errno set.
int Connect(const Endpoint& endpoint, int limitMs) {
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, address, static_cast<socklen_t>(endpoint.address.size())) != 0) {
    if (errno != EINPROGRESS) {
      // close may overwrite errno, so the cause is kept and put back for the caller.
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    short revents = 0;
    // A writable socket only means that the attempt has ended; SO_ERROR then tells whether it
    // succeeded. A wait that runs out leaves no error of its own, so ETIMEDOUT is supplied.
    const int r = WaitFor(fd, POLLOUT, limitMs, revents);
    int error = 0;
    socklen_t length = sizeof error;
    if (r == 0) {
      error = ETIMEDOUT;
    } else if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      error = errno;
    }
    if (error != 0) {
      close(fd);
      errno = error;
      return -1;
    }
  }
  // One request is one segment: no waiting for more to send.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

Bytes BigEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

}  // namespace

// An empty resolver selects the system's; a caller can pass its own to supply addresses without a
// lookup.
NetworkSerialPlatform::NetworkSerialPlatform(Resolver resolver)
    : resolver_(resolver ? std::move(resolver) : Resolver(SystemResolve)) {}

NetworkSerialPlatform::~NetworkSerialPlatform() {
  for (auto& entry : lines_) close(static_cast<int>(entry.first));
}

// Returns false so that a caller can record the error and leave in one statement.
bool NetworkSerialPlatform::Fail(int error) {
  lastError_ = static_cast<std::uint32_t>(error);
  return false;
}

// The pointer leads into lines_ and is valid until Close erases the entry. An unknown handle gives
// nullptr with EBADF recorded.
NetworkSerialPlatform::Line* NetworkSerialPlatform::Find(PortHandle h) {
  const auto it = lines_.find(h);
  if (it == lines_.end()) {
    Fail(EBADF);
    return nullptr;
  }
  return &it->second;
}

std::string NetworkSerialPlatform::ErrorText(std::uint32_t code) const {
  if (code >= kResolveErrorBase && code < kResolveErrorBase + 0x10000) {
    // Undoes the shift made in OpenExclusive: status -2 is stored as base + 2 and becomes -2 again
    // here.
    return gai_strerror(-static_cast<int>(code - kResolveErrorBase));
  }
  return SystemErrorText(code);
}

PortHandle NetworkSerialPlatform::OpenExclusive(const std::string& name) {
  const auto address = ParseNetworkName(name);
  if (!address) {
    Fail(EINVAL);
    return kNoPort;
  }
  std::vector<Endpoint> endpoints;
  if (const int status = resolver_(address->host, address->port, endpoints); status != 0) {
    // The resolver's codes are negative here (EAI_NONAME is -2).
    lastError_ = kResolveErrorBase + static_cast<std::uint32_t>(status < 0 ? -status : status);
    return kNoPort;
  }
  int fd = -1;
  // Reported when the resolver succeeds but yields no address.
  int error = EHOSTUNREACH;
  // One limit covers all the addresses: a slow first attempt leaves less time for the next.
  const std::int64_t deadline = NowMs() + kConnectLimitMs;
  for (const Endpoint& endpoint : endpoints) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) {
      error = ETIMEDOUT;
      break;
    }
    fd = Connect(endpoint, static_cast<int>(left));
    if (fd >= 0) break;
    error = errno;
  }
  if (fd < 0) {
    Fail(error);
    return kNoPort;
  }
  Line& line = lines_[fd];
  line = Line{};
  line.protocol = address->protocol;
  if (line.protocol == NetworkProtocol::Rfc2217) {
    // Ask for the COM port option and an 8-bit clean line both ways.
    Bytes hello = telnet::Negotiation(telnet::WILL, telnet::OPT_COM_PORT);
    for (const Bytes& more : {telnet::Negotiation(telnet::WILL, telnet::OPT_BINARY),
                              telnet::Negotiation(telnet::DO, telnet::OPT_BINARY)}) {
      hello.insert(hello.end(), more.begin(), more.end());
    }
    if (!SendAll(fd, hello)) {
      // Kept across Close so that the caller sees why the greeting could not be sent.
      const std::uint32_t failed = lastError_;
      Close(fd);
      lastError_ = failed;
      return kNoPort;
    }
  }
  return fd;
}

bool NetworkSerialPlatform::SendAll(PortHandle h, const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed connection into an EPIPE error instead of a SIGPIPE, which would
    // by default end the process. The call may take only part of the bytes, hence the loop.
    const ssize_t n = send(static_cast<int>(h), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
    short revents = 0;
    if (WaitFor(static_cast<int>(h), POLLOUT, 5000, revents) <= 0) return Fail(ETIMEDOUT);
  }
  return true;
}

void NetworkSerialPlatform::Answer(PortHandle h, Line& line, const telnet::Command& c) {
  using namespace telnet;
  if (c.verb == SB) {
    // COM port answers are kept as the settings' read-back; the line-state
    // and modem-state notifications are of no use to the console.
    if (c.option == OPT_COM_PORT && !c.payload.empty()) {
      // Filed under the answer's own code, the key SetLineSettings looks for; a later answer with
      // the same code replaces the earlier one.
      line.answers[c.payload[0]] = Bytes(c.payload.begin() + 1, c.payload.end());
    }
    return;
  }
  // What the console asked for is welcome; everything else is declined.
  const bool wanted = c.option == OPT_BINARY || (c.option == OPT_COM_PORT && (c.verb == DO || c.verb == DONT));
  if (c.verb == DO && !wanted) SendAll(h, Negotiation(WONT, c.option));
  if (c.verb == WILL && !wanted) SendAll(h, Negotiation(DONT, c.option));
}

// Empties the socket without waiting. True means that the connection is up and nothing more is
// waiting now, not that bytes came; false means that it has ended, and later calls then fail with
// EIO without receiving.
bool NetworkSerialPlatform::Pump(PortHandle h, Line& line) {
  std::uint8_t buffer[4096];
  while (!line.gone) {
    const ssize_t n = recv(static_cast<int>(h), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      // Acknowledge at once: a server that sends a Telnet answer and then
      // the reply would otherwise hold the reply until a delayed
      // acknowledgement (some 40 ms) releases it.
      const int on = 1;
      setsockopt(static_cast<int>(h), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
      if (line.protocol == NetworkProtocol::RawTcp) {
        line.input.insert(line.input.end(), buffer, buffer + n);
      } else {
        std::vector<telnet::Command> commands;
        // The decoder belongs to the line, not to this call, so its state lasts from one receive
        // to the next. Data bytes go to the input queue, commands to the list.
        line.decoder.Feed(buffer, static_cast<std::size_t>(n), line.input, commands);
        for (const auto& c : commands) Answer(h, line, c);
      }
      continue;
    }
    // A receive of 0 bytes is the server's orderly close.
    if (n == 0) {
      line.gone = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    line.gone = true;
    return Fail(errno);
  }
  return Fail(EIO);
}

bool NetworkSerialPlatform::GetLineSettings(PortHandle h, LineSettings& settings) {
  Line* line = Find(h);
  if (line == nullptr) return false;
  settings = line->settings;
  return true;
}

// Over Telnet the four settings go out in one request and are then checked one by one against the
// server's answers. The new settings are stored only after all four agree, so GetLineSettings
// never reports a refused set.
bool NetworkSerialPlatform::SetLineSettings(PortHandle h, const LineSettings& settings) {
  Line* line = Find(h);
  if (line == nullptr) return false;
  if (line->protocol == NetworkProtocol::RawTcp) {
    // The server's line settings are its own; nothing to ask.
    line->settings = settings;
    return true;
  }
  if (settings.dataBits != 8 || settings.parity != LineParity::None || settings.stopBits != LineStopBits::One) {
    return Fail(EINVAL);
  }
  using namespace telnet;
  const struct {
    std::uint8_t command;
    Bytes value;
  } asks[] = {
      {CPC_SET_BAUDRATE, BigEndian32(settings.baudRate)},
      {CPC_SET_DATASIZE, {8}},
      {CPC_SET_PARITY, {PARITY_NONE}},
      {CPC_SET_STOPSIZE, {STOPSIZE_ONE}},
  };
  Bytes request;
  for (const auto& ask : asks) {
    // An answer left from an earlier call could otherwise pass for the reply to this request.
    line->answers.erase(static_cast<std::uint8_t>(ask.command + SERVER_OFFSET));
    const Bytes command = ComPortCommand(ask.command, ask.value);
    request.insert(request.end(), command.begin(), command.end());
  }
  if (!SendAll(h, request)) return false;
  // The answers are the read-back: each must name what was asked.
  const std::int64_t deadline = NowMs() + kAnswerLimitMs;
  for (const auto& ask : asks) {
    const std::uint8_t answer = static_cast<std::uint8_t>(ask.command + SERVER_OFFSET);
    while (line->answers.find(answer) == line->answers.end()) {
      if (!Pump(h, *line)) return false;
      // The bytes just pumped may hold the answer; waiting for more input would then run into the
      // time limit.
      if (line->answers.count(answer) != 0) break;
      short revents = 0;
      const std::int64_t left = deadline - NowMs();
      if (left <= 0 || WaitFor(static_cast<int>(h), POLLIN, static_cast<int>(left), revents) <= 0) {
        return Fail(ETIMEDOUT);
      }
    }
    // A server may answer with the value it kept. Asked for 38400 (00 00 96 00) and staying at
    // 9600, it answers 00 00 25 80, and the call fails.
    if (line->answers[answer] != ask.value) return Fail(EINVAL);
  }
  line->settings = settings;
  return true;
}

// A socket has no driver queues to size, so only the handle is checked.
bool NetworkSerialPlatform::SetQueueSizes(PortHandle h, std::uint32_t, std::uint32_t) { return Find(h) != nullptr; }

bool NetworkSerialPlatform::SetEventMask(PortHandle h, std::uint32_t) { return Find(h) != nullptr; }

bool NetworkSerialPlatform::Purge(PortHandle h, std::uint32_t flags) {
  Line* line = Find(h);
  if (line == nullptr) return false;
  // Pumping first brings in what the socket already holds, so that clearing the queue drops those
  // bytes too.
  if (!Pump(h, *line)) return false;
  line->input.clear();
  if (line->protocol == NetworkProtocol::Rfc2217 && (flags & kPurgeAll) != 0) {
    return SendAll(h, telnet::ComPortCommand(telnet::CPC_PURGE_DATA, {telnet::PURGE_BOTH}));
  }
  return true;
}

bool NetworkSerialPlatform::ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) {
  bytesWaiting = 0;
  Line* line = Find(h);
  if (line == nullptr) return false;
  // This is the receiving step of a polled read: the count covers all that has been queued,
  // including bytes left from earlier polls.
  const bool up = Pump(h, *line);
  bytesWaiting = static_cast<std::uint32_t>(line->input.size());
  // Bytes that arrived before the server went can still be read.
  return up || bytesWaiting > 0;
}

bool NetworkSerialPlatform::Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) {
  got = 0;
  Line* line = Find(h);
  if (line == nullptr) return false;
  while (got < want && !line->input.empty()) {
    buffer[got++] = line->input.front();
    line->input.pop_front();
  }
  // An empty queue is a success with 0 bytes while the connection is up, and EIO once it has
  // ended.
  if (got == 0 && line->gone) return Fail(EIO);
  return true;
}

bool NetworkSerialPlatform::Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count,
                                  std::uint32_t& written) {
  written = 0;
  Line* line = Find(h);
  if (line == nullptr) return false;
  if (line->gone) return Fail(EPIPE);
  // Telnet doubles a data byte of 0xFF, so 01 FF 02 travels as four bytes. `written` still reports
  // the caller's 3.
  const Bytes out = line->protocol == NetworkProtocol::Rfc2217 ? telnet::Escape(bytes, count)
                                                                : Bytes(bytes, bytes + count);
  if (!SendAll(h, out)) return false;
  written = count;
  return true;
}

void NetworkSerialPlatform::Sleep(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep puts the unslept time back into `left`, so an interrupted pause resumes instead of
  // starting over.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void NetworkSerialPlatform::PollPause(PortHandle h, std::uint32_t ms) {
  // Ends as soon as the server sends something or goes.
  const auto it = lines_.find(h);
  if (it == lines_.end() || it->second.gone || !it->second.input.empty()) {
    // An unknown handle has no socket to watch; sleeping the full time keeps a polling caller from
    // spinning.
    if (it == lines_.end()) Sleep(ms);
    return;
  }
  short revents = 0;
  WaitFor(static_cast<int>(h), POLLIN, static_cast<int>(ms), revents);
}

void NetworkSerialPlatform::Close(PortHandle h) {
  const auto it = lines_.find(h);
  // An unknown handle is ignored, so a second Close cannot close a descriptor number that the
  // system has since given to something else.
  if (it == lines_.end()) return;
  close(static_cast<int>(h));
  lines_.erase(it);
}
