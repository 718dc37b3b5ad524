#include "sim/sim_server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "protocol/hex_text.h"
#include "serial/trace_line.h"

namespace {

// Bytes left behind every answer by the "extra" fault.
const Bytes kStrayBytes = {0xFF, 0xFF};
// How often the idle task runs while the line is quiet.
constexpr int kIdlePollMs = 50;

}  // namespace

std::int64_t SteadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::optional<std::string> AddScriptedAnswer(SimOptions& options, const std::string& word) {
  const std::size_t equals = word.find('=');
  const auto request = equals == std::string::npos ? std::nullopt : ParseHexBytes(word.substr(0, equals));
  const auto answer = equals == std::string::npos ? std::nullopt : ParseHexBytes(word.substr(equals + 1));
  if (!request || !answer || request->empty()) {
    return "--script '" + word + "' is not \"REQUEST HEX=ANSWER HEX\"";
  }
  options.scripted[*request] = *answer;
  return std::nullopt;
}

SimServer::SimServer(int lineFd, Switcher& switcher, const SimOptions& options, std::ostream* trace)
    : fd_(lineFd), switcher_(switcher), options_(options), trace_(trace) {}

std::int64_t SimServer::WireUs(std::size_t bytes) const {
  if (options_.baud == 0) return 0;
  return static_cast<std::int64_t>(bytes) * 10 * 1000000 / options_.baud;
}

void SimServer::Trace(const char* direction, const Bytes& bytes) {
  if (trace_ == nullptr) return;
  *trace_ << TraceLine(direction, bytes.data(), bytes.size()) << std::endl;
}

void SimServer::Handle(const FrameAssembler::Frame& frame, std::int64_t nowUs) {
  ++requests_;
  Trace("sim rx", frame.bytes);
  const Faults& f = options_.faults;
  const bool hangUp = f.hangupAfter > 0 && requests_ == f.hangupAfter;
  Bytes answer;
  if (const auto scripted = options_.scripted.find(frame.bytes); scripted != options_.scripted.end()) {
    answer = scripted->second;
  } else if (!f.silent) {
    answer = switcher_.Answer(frame.bytes, f.nak);
    if (answer.size() > 1) {
      if (f.corrupt) answer.back() = static_cast<std::uint8_t>(answer.back() + 1);
      if (f.shortReports) answer.pop_back();
    }
    if (f.extra) answer.insert(answer.end(), kStrayBytes.begin(), kStrayBytes.end());
  }
  // The answer is complete no earlier than the request and the answer take
  // on the line, counted from the request's first byte.
  std::int64_t due = frame.firstByteUs + WireUs(frame.bytes.size() + answer.size());
  if (due < nowUs) due = nowUs;
  due += static_cast<std::int64_t>(f.delayMs) * 1000;
  if (!answer.empty() || hangUp) pending_.push_back(Pending{due, answer, hangUp});
}

bool SimServer::SendDue(std::int64_t nowUs, bool& hangUp) {
  while (!pending_.empty() && pending_.front().dueUs <= nowUs) {
    const Pending p = pending_.front();
    pending_.pop_front();
    std::size_t sent = 0;
    while (sent < p.bytes.size()) {
      const ssize_t n = write(fd_, p.bytes.data() + sent, p.bytes.size() - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    if (!p.bytes.empty()) Trace("sim tx", p.bytes);
    if (p.hangUpAfter) {
      hangUp = true;
      return true;
    }
  }
  return true;
}

SimServer::End SimServer::Run(const volatile std::sig_atomic_t* stop) {
  if (options_.faults.hangupAfter == 0) return End::HungUp;
  std::uint8_t buffer[4096];
  while (*stop == 0) {
    // Wake to the microsecond for the next answer: a millisecond's rounding
    // would be a third of a short exchange's wire time.
    std::int64_t waitUs = static_cast<std::int64_t>(kIdlePollMs) * 1000;
    if (!pending_.empty()) {
      const std::int64_t left = pending_.front().dueUs - SteadyNowUs();
      waitUs = left <= 0 ? 0 : left;
    }
    const timespec timeout{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
    pollfd p{fd_, POLLIN, 0};
    const int r = ppoll(&p, 1, &timeout, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      return End::LineLost;
    }
    const std::int64_t now = SteadyNowUs();
    if (idle_ && now - lastIdleUs_ >= static_cast<std::int64_t>(kIdlePollMs) * 1000) {
      lastIdleUs_ = now;
      idle_();
    }
    if (p.revents & POLLIN) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno != EINTR && errno != EAGAIN) return End::LineLost;
      if (n == 0) return End::LineLost;
      if (n > 0) {
        for (const auto& frame : assembler_.Push(buffer, static_cast<std::size_t>(n), now)) Handle(frame, now);
      }
    } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return End::LineLost;
    }
    bool hangUp = false;
    if (!SendDue(SteadyNowUs(), hangUp)) return End::LineLost;
    if (hangUp) return End::HungUp;
  }
  return End::Stopped;
}
