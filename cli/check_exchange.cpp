// One exchange as a check sees it: the console asked, the reply judged,
// the line watched behind it. The top of this file is the one place the
// check reaches the console's operations.
#include <algorithm>
#include <cstdio>

#include "cli/check_runner.h"
#include "console/control_ids.h"
#include "protocol/hex_text.h"
#include "protocol/requests.h"

namespace {

// Bytes behind a reply are looked for during the wire time of 8 bytes.
const auto kLateWaitUs = static_cast<std::uint32_t>(WireTimeMs(8) * 1000.0 + 0.5);
// Exchanges in a row without a whole reply (each waits out the read's 5 s)
// after which the switcher counts as gone, and the rest of the run is not
// tried. One is enough when it never answered at all.
constexpr int kFailedExchangesToGiveUp = 3;

// The button that does what `ask` asks.
int ControlOf(const ConsoleAsk& ask) {
  switch (ask.what) {
    case ConsoleAsk::What::kQuery: return ask.query->controlId;
    case ConsoleAsk::What::kSetCrosspoint: return kDestinations[ask.destination].setControl;
    case ConsoleAsk::What::kTake: return IDC_TAKE;
    case ConsoleAsk::What::kTakeAll: return IDC_TAKE_ALL;
    case ConsoleAsk::What::kSetBypass: return IDC_BYPASS_SET;
    case ConsoleAsk::What::kSetLock: return kDestinations[ask.destination].lockSetControl;
    case ConsoleAsk::What::kSetAllLocks: return IDC_SET_ALL_LOCKS;
    case ConsoleAsk::What::kCancelAllLocks: break;
  }
  return IDC_CANCEL_ALL_LOCKS;
}

// The reply `ask` is due: a set's answer, or a query's report.
int ReplyDue(const ConsoleAsk& ask) { return ask.what == ConsoleAsk::What::kQuery ? ask.query->reply : REPLY_ACK; }

}  // namespace

// A set goes through the console's typed operations; a query is run as its
// button is (a query reads nothing from the view).
std::string CheckRunner::Ask(const ConsoleAsk& ask) {
  const auto destination = [&ask] { return kDestinations[ask.destination].destination; };
  OperationResult result;
  switch (ask.what) {
    case ConsoleAsk::What::kQuery:
      console_.Run(*ask.query);
      return view_.lastMessage;
    case ConsoleAsk::What::kSetCrosspoint:
      result = console_.SetCrosspoint(destination(), ask.sources[ask.destination]);
      break;
    case ConsoleAsk::What::kTake: result = console_.Take(ask.sources[kPgm], ask.sources[kPst]); break;
    case ConsoleAsk::What::kTakeAll: {
      std::uint8_t sources[kDestinationCount];
      std::copy(ask.sources.begin(), ask.sources.end(), sources);
      result = console_.TakeAll(sources);
      break;
    }
    case ConsoleAsk::What::kSetBypass: result = console_.SetBypass(ask.on); break;
    case ConsoleAsk::What::kSetLock: result = console_.SetLock(destination(), ask.on); break;
    case ConsoleAsk::What::kSetAllLocks: result = console_.SetAllLocks(); break;
    case ConsoleAsk::What::kCancelAllLocks: result = console_.CancelAllLocks(); break;
  }
  return result.message;
}

const char* CheckRunner::Label(const ConsoleAsk& ask) { return FindControlOperation(ControlOf(ask))->label; }

TrafficBytes CheckRunner::BytesAfterReply(std::uint32_t us) { return console_.BytesAfterReply(us); }

std::string CheckRunner::PortErrorText() { return console_.Platform().ErrorText(console_.PortError()); }

namespace {

const char* KindName(int kind) {
  switch (kind) {
    case REPLY_CROSSPOINT: return "a crosspoint report";
    case REPLY_DEST_LOCK: return "a lock report";
    case REPLY_BYPASS: return "a bypass report";
    case REPLY_AUX_ATTACH: return "an attach report";
    default: return "an answer";
  }
}

std::string ByteCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The answer to a set: ACK or NAK, one byte.
void JudgeAnswer(CheckExchange& ex, const TrafficBytes& reply) {
  if (reply.size() == 1 && reply[0] == ACK_BYTE) {
    ex.accepted = true;
  } else if (reply.size() == 1 && reply[0] == NAK_BYTE) {
    ex.refused = true;
    ex.problems.push_back("refused (NAK)");
  } else {
    ex.problems.push_back("not an answer: " + HexString(reply));
  }
}

// A whole reply to a query: a report of `kind`, or why it is none.
void JudgeReport(CheckExchange& ex, const TrafficBytes& reply, int kind, std::uint32_t replyLength) {
  const std::uint32_t used = DecodeReply(static_cast<std::uint32_t>(reply.size()), reply.data(), &ex.info);
  if (ex.info.kind == kind && used == replyLength) {
    ex.decoded = true;
  } else if (ex.info.kind != REPLY_NONE && ex.info.kind != kind) {
    ex.problems.push_back(std::string(KindName(ex.info.kind)) + ", not " + KindName(kind) + ": " +
                          HexString(reply));
  } else if (reply[0] == STX && reply.size() >= 6 &&
             reply.back() != FrameChecksum(reply.data() + 1, reply.size() - 2)) {
    char text[64];
    std::snprintf(text, sizeof text, "checksum %02X, should be %02X", reply.back(),
                  FrameChecksum(reply.data() + 1, reply.size() - 2));
    ex.problems.push_back(std::string(text) + ": " + HexString(reply));
  } else {
    ex.problems.push_back("does not decode as " + std::string(KindName(kind)) + ": " + HexString(reply));
  }
}

// What a reply says against what was asked for: an answer (ACK/NAK) when
// `kind` is REPLY_ACK, else a report of `kind`.
void JudgeReply(CheckExchange& ex, const TrafficBytes& reply, int kind, std::uint32_t replyLength) {
  if (kind == REPLY_ACK) {
    JudgeAnswer(ex, reply);
  } else if (!ex.complete) {
    ex.problems.push_back(ReplyMeaning(reply, replyLength));
  } else if (reply.size() == 1 && reply[0] == NAK_BYTE) {
    ex.problems.push_back("refused (NAK)");
  } else {
    JudgeReport(ex, reply, kind, replyLength);
  }
}

}  // namespace

CheckExchange CheckRunner::RunExchange(const ConsoleAsk& ask) {
  const std::uint32_t replyLength = ask.replyLength;
  CheckExchange ex;
  if (Halted()) return ex;
  const int before = exchanges_;
  const std::string message = Ask(ask);
  if (exchanges_ == before) {
    ex.problems.push_back("not sent: " + message);
    ex.sent = true;
    return ex;
  }
  ++uncounted_;
  const TrafficRecord& r = last_;
  // An exchange a stop cut short tells nothing of the switcher.
  if (r.failed && stop_.requested()) return ex;
  ex.sent = true;
  ex.complete = r.reply.size() == replyLength;
  if (ex.complete) ex.latencyMs = r.latencyMs;
  if (r.reply.empty()) {
    NoReply(ex, r);
    Progress();
    return ex;
  }
  answeredOnce_ = true;
  if (ex.complete) {
    failedInARow_ = 0;
  } else if (++failedInARow_ >= kFailedExchangesToGiveUp) {
    GiveUp(ReplyMeaning(r.reply, replyLength));
  }
  JudgeReply(ex, r.reply, ReplyDue(ask), replyLength);
  if (ex.complete) LookBehindReply(ex);
  Progress();
  return ex;
}

void CheckRunner::NoReply(CheckExchange& ex, const TrafficRecord& r) {
  if (r.meaning == "not written") {
    ex.problems.push_back("not written: " + PortErrorText());
  } else if (r.latencyMs >= READ_BUDGET_MS - 100) {
    ex.problems.push_back("no reply within " + std::to_string(READ_BUDGET_MS / 1000) + " s");
  } else {
    ex.problems.push_back("no reply: the line failed (" + PortErrorText() + ")");
  }
  if (++failedInARow_ >= kFailedExchangesToGiveUp || !answeredOnce_) GiveUp(ex.problems.back());
}

void CheckRunner::LookBehindReply(CheckExchange& ex) {
  waitingAfterReply_ = true;
  const TrafficBytes late = BytesAfterReply(kLateWaitUs);
  waitingAfterReply_ = false;
  if (!late.empty()) ex.problems.push_back(ByteCount(late.size()) + " after the reply: " + HexString(late));
}

void CheckRunner::GiveUp(const std::string& last) {
  gone_ = true;
  goneWhy_ = answeredOnce_ ? "the switcher stopped answering (" + std::to_string(failedInARow_) +
                                 " exchanges in a row without a whole reply, the last: " + last + ")"
                           : "the switcher does not answer (" + last + ")";
}

void CheckRunner::OnTrafficRecord(const TrafficRecord& record) {
  last_ = record;
  ++exchanges_;
}

void CheckRunner::OnTrafficLate(const TrafficRecord&, const TrafficBytes& bytes) {
  if (waitingAfterReply_) return;  // LookBehindReply reports those itself
  const std::string text = ByteCount(bytes.size()) + " late after the reply: " + HexString(bytes);
  if (uncounted_ > 0) {
    lateInRun_.push_back(text);
  } else if (lastRow_ != nullptr) {
    lastRow_->Problem(text);
    if (!lastRunFailed_) ++lastRow_->failures;
    lastRunFailed_ = true;
  }
}
