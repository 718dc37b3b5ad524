#include "sim/sim_server.h"

#include "platform/clock.h"


#include "protocol/hex_text.h"
#include "serial/trace_line.h"

namespace {

// Bytes left behind every answer by the "extra" fault.
const Bytes kStrayBytes = {0xFF, 0xFF};
// How often the idle task runs while the line is quiet.
constexpr int kIdlePollMs = 50;
// The last stretch before an answer is due, waited out on the clock.
constexpr std::int64_t kSpinUs = 300;

}  // namespace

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

SimServer::SimServer(SimLine& line, Switcher& switcher, const SimOptions& options, std::ostream* trace)
    : line_(line), switcher_(switcher), options_(options), trace_(trace) {}

std::int64_t SimServer::WireUs(std::size_t bytes) const {
  if (options_.baud == 0) return 0;
  return static_cast<std::int64_t>(bytes) * 10 * 1000000 / options_.baud;
}

void SimServer::Trace(const char* direction, const Bytes& bytes) {
  if (trace_ == nullptr) return;
  *trace_ << TraceLine(direction, bytes.data(), bytes.size()) << std::endl;
}

void SimServer::TraceSkipped() {
  const std::size_t skipped = assembler_.Skipped();
  if (trace_ == nullptr || skipped == skippedTraced_) return;
  // Bytes that made no frame: a request cut short, or two interleaved.
  *trace_ << TraceLine("sim skipped", nullptr, 0) << ' ' << (skipped - skippedTraced_) << " bytes" << std::endl;
  skippedTraced_ = skipped;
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
    const Switcher::Sets sets =
        f.nak ? Switcher::Sets::Refuse : f.stuck ? Switcher::Sets::AcceptUnapplied : Switcher::Sets::Apply;
    answer = switcher_.Answer(frame.bytes, sets);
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
    if (!p.bytes.empty() && !line_.Write(p.bytes.data(), p.bytes.size())) return false;
    if (!p.bytes.empty()) Trace("sim tx", p.bytes);
    lastActiveUs_ = MonotonicUs();
    if (p.hangUpAfter) {
      hangUp = true;
      return true;
    }
  }
  return true;
}

std::int64_t SimServer::QuietUs(std::int64_t nowUs) const {
  if (!pending_.empty() || nowUs < lastActiveUs_) return 0;
  return nowUs - lastActiveUs_;
}

SimServer::End SimServer::Run(const std::function<bool()>& stopped) {
  if (options_.faults.hangupAfter == 0) return End::HungUp;
  lastActiveUs_ = MonotonicUs();
  std::uint8_t buffer[4096];
  // Once the other end has sent its last byte, its answers still due are
  // written all the same, and then the run ends.
  bool inputEnded = false;
  while (!stopped()) {
    if (inputEnded && pending_.empty()) return End::InputEnded;
    std::int64_t waitUs = static_cast<std::int64_t>(kIdlePollMs) * 1000;
    if (!pending_.empty()) {
      // An answer is due: sleep to just before it, then wait out the last
      // stretch on the clock, as a sleep overshoots by tens of microseconds,
      // a tenth of a short exchange's wire time.
      const std::int64_t due = pending_.front().dueUs;
      const std::int64_t left = due - MonotonicUs();
      if (left <= kSpinUs) {
        while (MonotonicUs() < due) {
        }
        waitUs = 0;
      } else {
        waitUs = left - kSpinUs;
      }
    }
    SimLine::Wait wait = SimLine::Wait::Timeout;
    if (!inputEnded) {
      wait = line_.WaitForInput(waitUs);
    } else if (waitUs >= 1000) {
      // The line would report input at once for ever: wait on the clock.
      PauseMs(static_cast<std::uint32_t>(waitUs / 1000));
    }
    if (wait == SimLine::Wait::Interrupted) continue;
    if (wait == SimLine::Wait::Lost) return End::LineLost;
    const std::int64_t now = MonotonicUs();
    // Housekeeping may take milliseconds (it reads /proc): never while an
    // answer is due, nor while a client is exchanging, or it would make
    // answers late.
    const std::int64_t quietUs = static_cast<std::int64_t>(kIdlePollMs) * 1000;
    // Not with input waiting either: housekeeping may hand the line to
    // another client, and that input would be read but never answered.
    if (idle_ && wait == SimLine::Wait::Timeout && pending_.empty() && now - lastInputUs_ >= quietUs &&
        now - lastIdleUs_ >= quietUs) {
      lastIdleUs_ = now;
      idle_();
    }
    if (wait == SimLine::Wait::Input) {
      lastInputUs_ = now;
      lastActiveUs_ = now;
      const long n = line_.Read(buffer, sizeof buffer);
      if (n == SimLine::kInputEnded) {
        inputEnded = true;
        continue;
      }
      if (n < 0) return End::LineLost;
      const auto frames = assembler_.Push(buffer, static_cast<std::size_t>(n), now);
      TraceSkipped();
      for (const auto& frame : frames) Handle(frame, now);
    }
    bool hangUp = false;
    if (!SendDue(MonotonicUs(), hangUp)) return End::LineLost;
    if (hangUp) return End::HungUp;
  }
  return End::Stopped;
}
