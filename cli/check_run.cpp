/*
 * Runs a series of request-and-reply checks on a switcher through the console's own operations and
 * fills a report with one row per check. RunChecks builds a CheckRunner, which listens to the
 * console's traffic, makes the read passes and, when writing is on, saves the switcher's state,
 * makes the write passes and puts the state back. Do() makes one exchange and judges its reply,
 * and Count() turns the exchanges of one run into figures on a row. The traffic callbacks share
 * counters with both, so a run has to be counted before the next one begins.
 */
#include "cli/check_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "console/traffic.h"
#include "platform/clock.h"
#include "protocol/decimal_text.h"
#include "protocol/hex_text.h"
#include "protocol/reply_decoder.h"
#include "protocol/requests.h"

namespace {

// Bytes behind a reply are looked for during the wire time of 8 bytes.
const auto kLateWaitUs = static_cast<std::uint32_t>(WireTimeMs(8) * 1000.0 + 0.5);
// Exchanges in a row without a whole reply (each waits out the read's 5 s)
// after which the switcher counts as gone, and the rest of the run is not
// tried. One is enough when it never answered at all.
constexpr int kFailedExchangesToGiveUp = 3;
// Quiet before the switcher is put back: longer than any answer takes.
constexpr std::uint32_t kSettleUs = 100000;

// Destinations are numbered 0 to 3 in this order throughout: lock bits, operation names, a
// snapshot's sources, the view's edits and the data of a crosspoint report share the index, so
// these tables have to be reordered together.
constexpr const char* kDestinationNames[4] = {"PGM", "PST", "Aux1", "Aux2"};
constexpr std::uint8_t kLockBits[4] = {DEST_PGM, DEST_PST, DEST_AUX1, DEST_AUX2};
constexpr std::uint8_t kAllLocks = DEST_PGM | DEST_PST | DEST_AUX1 | DEST_AUX2;

// The queries, each a check of its own; `slot` is the destination a
// single-destination query reports (for the agreement check), or -1.
struct QueryCase {
  const char* operation;
  int kind;
  // Used for the row's wire time alone, not to build the request.
  std::size_t requestLength;
  // The exact size of a complete reply, and the number of bytes the decoder has to use up for it
  // to count as decoded.
  std::uint32_t replyLength;
  int slot;
};

// At 10 bits a byte (start, 8 data, stop), 8 bytes add 80 / 38400 s, about 2.08 ms, to a row's
// wire time.
constexpr std::size_t kCrosspointQueryLength = 8;
constexpr std::size_t kStatusQueryLength = 6;

// Get All has to stay first: ReadPass takes answer 0 as the full report and compares the entries
// with a slot of 0 or more against it. Aux1 and Aux2 are each asked for by two operations, so one
// pass makes up to six comparisons.
const QueryCase kQueries[] = {
    {"get-all", REPLY_CROSSPOINT, kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ALL, -1},
    {"get-pgm", REPLY_CROSSPOINT, kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 0},
    {"get-pst", REPLY_CROSSPOINT, kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 1},
    {"get-aux1", REPLY_CROSSPOINT, kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 2},
    {"get-aux2", REPLY_CROSSPOINT, kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 3},
    {"new-get-aux1", REPLY_CROSSPOINT, kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 2},
    {"new-get-aux2", REPLY_CROSSPOINT, kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 3},
    {"get-bypass", REPLY_BYPASS, kStatusQueryLength, REPLY_LEN_BYPASS, -1},
    {"get-dest-locks", REPLY_DEST_LOCK, kStatusQueryLength, REPLY_LEN_DEST_LOCK, -1},
    {"get-aux-attach", REPLY_AUX_ATTACH, kStatusQueryLength, REPLY_LEN_AUX_ATTACH, -1},
};

constexpr std::size_t kQueryCount = sizeof kQueries / sizeof kQueries[0];

// The single-destination set, lock and query operations, by destination.
constexpr const char* kSetOperations[4] = {"set-pgm", "set-pst", "set-aux1", "set-aux2"};
constexpr const char* kGetOperations[4] = {"get-pgm", "get-pst", "get-aux1", "get-aux2"};
constexpr const char* kLockOperations[4] = {"set-pgm-lock", "set-pst-lock", "set-aux1-lock", "set-aux2-lock"};
// The list that holds the Yes or No for the lock operation at the same index; SetOnAndOff and
// Restore fill it in before they run the operation.
constexpr NoYesList kLockLists[4] = {NoYesList::PgmLock, NoYesList::PstLock, NoYesList::Aux1Lock, NoYesList::Aux2Lock};

// The phrases carry their article so that Do() can join two of them, as in "a lock report, not a
// bypass report".
const char* KindName(int kind) {
  switch (kind) {
    case REPLY_CROSSPOINT: return "a crosspoint report";
    case REPLY_DEST_LOCK: return "a lock report";
    case REPLY_BYPASS: return "a bypass report";
    case REPLY_AUX_ATTACH: return "an attach report";
    default: return "an answer";
  }
}

// Bits outside the four destinations are ignored: PGM and Aux1 set gives "PGM Aux1", and a byte
// with none of the four bits gives "none".
std::string LockText(std::uint8_t mask) {
  std::string text;
  for (int d = 0; d < 4; ++d) {
    if (mask & kLockBits[d]) text += std::string(text.empty() ? "" : " ") + kDestinationNames[d];
  }
  return text.empty() ? "none" : text;
}

// What the switcher holds of what a check may change.
struct SwitcherSnapshot {
  std::array<std::uint8_t, 4> source{};
  std::uint8_t bypass = 0;
  // The byte as the switcher reports it. Bits outside kAllLocks are kept here but take no part in
  // the comparisons.
  std::uint8_t locks = 0;
};

// Gives, for example, "PGM 1, PST 2, Aux1 3, Aux2 4, bypass off, locks none". Restore() puts this
// in the report whether or not it succeeds, so the saved values are still at hand after a failed
// restore.
std::string SnapshotText(const SwitcherSnapshot& s) {
  std::string text;
  for (int d = 0; d < 4; ++d) text += std::string(kDestinationNames[d]) + " " + std::to_string(s.source[d]) + ", ";
  return text + "bypass " + (s.bypass ? "on" : "off") + ", locks " + LockText(s.locks);
}

// Four channels, all different, none where the destination already is.
std::array<std::uint8_t, 4> PickChannels(const std::array<std::uint8_t, 4>& current, int seed) {
  std::array<std::uint8_t, 4> picked{};
  for (int d = 0; d < 4; ++d) {
    // The seed and a step of 5 per destination spread the starting points: seed 7 starts PGM at 8
    // and PST at 13, given that many channels. The result is within 1 to CHANNEL_MAX, for the
    // remainder starts at 0.
    int c = (seed + 5 * d) % CHANNEL_MAX + 1;
    // At most three earlier picks and the current channel are ruled out, so the search below ends
    // as long as there are five channels or more.
    const auto taken = [&](int channel) {
      for (int e = 0; e < d; ++e) {
        if (picked[e] == channel) return true;
      }
      return channel == current[d];
    };
    while (taken(c)) c = c % CHANNEL_MAX + 1;
    picked[d] = static_cast<std::uint8_t>(c);
  }
  return picked;
}

// Makes the checks in order and keeps what they share. It is a traffic observer because
// console_.Run() is not asked for a result: the record of an exchange arrives through
// OnTrafficRecord while the operation runs, and Do() picks it up from last_.
class CheckRunner : public TrafficObserver {
 public:
  CheckRunner(Console& console, CliView& view, const CheckSettings& settings, const CheckStop& stop,
              const CheckProgress& progress, CheckReport& report)
      : console_(console), view_(view), settings_(settings), stop_(stop), progress_(progress), report_(report) {
    // Registered for the runner's whole life and removed in the destructor, so the console is not
    // left with a pointer to a runner that is gone.
    console_.Traffic().AddObserver(this);
  }
  ~CheckRunner() override { console_.Traffic().RemoveObserver(this); }

  void OnTrafficRecord(const TrafficRecord& record) override {
    last_ = record;
    // Do() compares this count before and after an operation to learn whether anything went out at
    // all.
    ++exchanges_;
  }
  // Bytes the next exchange found on the line before its purge: they came
  // after the check's own wait behind the reply (a USB adapter's latency
  // timer holds bytes back), and count against the exchange they followed.
  void OnTrafficLate(const TrafficRecord&, const TrafficBytes& bytes) override {
    if (waitingAfterReply_) return;  // Do() reports those itself
    const std::string text = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes") +
                             " late after the reply: " + HexString(bytes);
    // While exchanges are waiting to be counted, the bytes belong to the run being made and wait
    // for Count(). Otherwise the last run has already been counted and its row is corrected
    // afterwards.
    if (uncounted_ > 0) {
      lateInRun_.push_back(text);
    } else if (lastRow_ != nullptr) {
      lastRow_->Problem(text);
      // A run fails once however much is wrong with it: if a run that passed gets late bytes,
      // failures goes up by 1, but for a run that had already failed just the problem is added.
      if (!lastRunFailed_) ++lastRow_->failures;
      lastRunFailed_ = true;
    }
  }

  void Run();

 private:
  // One exchange as a check sees it.
  struct Exchange {
    // Count() takes an unsent first exchange as a check that was not run, and an unsent later one
    // as a run left unfinished.
    bool sent = false;      // false: the run had stopped or the switcher was gone
    bool complete = false;  // as many bytes as the reply has
    bool accepted = false;  // ACK_BYTE, whatever came behind it
    bool decoded = false;   // a report of the kind expected, whatever came behind it
    bool refused = false;   // NAK_BYTE
    bool readBack = false;  // reads back what the exchange before it set
    // Holds a report to compare when decoded is true.
    ReplyInfo info{REPLY_NONE, {}};
    std::vector<std::string> problems;
    // Stays 0 unless the reply was complete.
    double latencyMs = 0;
  };

  // Do() tests this before it sends, so a sequence of exchanges can run on after a stop or a lost
  // line without touching the port.
  bool Halted() const { return gone_ || stop_.requested(); }
  // The caller raises failedInARow_ first, since the text quotes it. goneWhy_ outlives the reset
  // of gone_ in Restore(), so Run() can still report why the checks ended.
  void GiveUp(const std::string& last) {
    gone_ = true;
    goneWhy_ = answeredOnce_ ? "the switcher stopped answering (" + std::to_string(failedInARow_) +
                                   " exchanges in a row without a whole reply, the last: " + last + ")"
                             : "the switcher does not answer (" + last + ")";
  }
  Exchange Do(const char* operation, int kind, std::uint32_t replyLength);
  // The name has to be one that FindOperation knows, as the result is dereferenced at once.
  const OperationEntry& Operation(const char* name) const { return *FindOperation(name); }
  CheckRow& AddRow(const std::string& name, const char* group, std::size_t requestBytes, std::uint32_t replyLength);
  // Adds a run to `row` from the exchanges that made it; false if not run.
  bool Count(CheckRow& row, std::int64_t startUs, std::initializer_list<const Exchange*> exchanges,
             const std::vector<std::string>& more = {});

  void ReadPass(int pass, std::vector<CheckRow*>& rows, CheckRow& agreement);
  std::optional<SwitcherSnapshot> ReadState(std::string& problem);
  void WritePass(int pass);
  // A set (or lock) and its read back, verified by `verify`.
  void SetAndReadBack(CheckRow& row, const char* setOperation, const char* readOperation, int kind,
                      std::uint32_t replyLength, const std::function<std::string(const ReplyInfo&)>& verify);
  // A list set to "Yes" and then "No", each set read back: one run.
  void SetOnAndOff(CheckRow& row, NoYesList list, const char* setOperation, const char* readOperation, int kind,
                   std::uint32_t replyLength, const std::function<std::string(const ReplyInfo&, bool)>& verify);
  void Restore(const SwitcherSnapshot& saved);
  void Progress() {
    if (progress_) progress_(phase_, pass_, settings_.repeat, exchanges_);
  }
  // Do() hands over no channel, so the edit has to be set before the set or take operation that
  // uses it.
  void SetEdit(int slot, std::uint8_t channel) { view_.edits[slot] = std::to_string(channel); }
  // 1 stands for Yes and 0 for No.
  void SetList(NoYesList list, bool yes) { view_.lists[static_cast<int>(list)] = yes ? 1 : 0; }
  void FinishRows();
  // Late bytes found from here on count against no check.
  void ForgetLastRun() {
    // With no last row and nothing uncounted, OnTrafficLate has nowhere to charge late bytes and
    // drops them.
    lastRow_ = nullptr;
    uncounted_ = 0;
    lateInRun_.clear();
  }

  Console& console_;
  CliView& view_;
  const CheckSettings& settings_;
  const CheckStop& stop_;
  const CheckProgress& progress_;
  CheckReport& report_;

  // The latest exchange, overwritten by the next one; Do() reads it before it starts another.
  TrafficRecord last_;
  int exchanges_ = 0;
  // Where late bytes go: the run being made (exchanges not yet counted),
  // or the last run counted.
  int uncounted_ = 0;
  // Late bytes found between the exchanges of one run, held until Count() adds them to its
  // problems.
  std::vector<std::string> lateInRun_;
  // Points into report_.rows, as the pointers in WriteRows do; these stay good while rows are
  // added at the end of a deque.
  CheckRow* lastRow_ = nullptr;
  bool lastRunFailed_ = false;
  // Set while Do() waits for bytes behind a reply, so that the same bytes are not reported a
  // second time by OnTrafficLate.
  bool waitingAfterReply_ = false;
  bool stoppedEarly_ = false;  // a stop ended the checks before the restore
  // Until the first byte arrives, one silent exchange is enough to give up.
  bool answeredOnce_ = false;
  int failedInARow_ = 0;
  bool gone_ = false;
  std::string goneWhy_;
  const char* phase_ = "read";
  int pass_ = 0;
  // Crosspoints and locks as last read back, not as last asked for. The write checks choose their
  // channels and expectations from it, so one failed set does not make the checks after it fail as
  // well.
  SwitcherSnapshot known_;
  // The write checks' rows, made when the write passes begin.
  struct WriteRows {
    CheckRow* cancelAll;
    CheckRow* set[4];
    CheckRow* take;
    CheckRow* takeAll;
    CheckRow* bypass;
    CheckRow* lock[4];
    CheckRow* setAll;
    CheckRow* lockedSet;
  } w_{};
};

// Runs one operation and sorts the outcome: halted, not sent, cut short by a stop, silent,
// incomplete, or complete and judged by content. `kind` is REPLY_ACK for a set, or the kind of
// report a query should bring. Problems are collected as text for Count(), and nothing is written
// to a row here.
CheckRunner::Exchange CheckRunner::Do(const char* operation, int kind, std::uint32_t replyLength) {
  Exchange ex;
  if (Halted()) return ex;
  const int before = exchanges_;
  console_.Run(Operation(operation));
  if (exchanges_ == before) {
    ex.problems.push_back("not sent: " + view_.lastMessage);
    // Marked as sent although nothing went out: the operation was tried and turned down, so
    // Count() makes it a failed run instead of a skipped check.
    ex.sent = true;
    return ex;
  }
  // Raised after the operation has run: late bytes found at its start belong to the exchange
  // before it, and OnTrafficLate must not yet see this one.
  ++uncounted_;
  const TrafficRecord& r = last_;
  // An exchange a stop cut short tells nothing of the switcher.
  if (r.failed && stop_.requested()) return ex;
  ex.sent = true;
  // Completeness is a matter of length alone; the content is judged further down.
  ex.complete = r.reply.size() == replyLength;
  if (ex.complete) ex.latencyMs = r.latencyMs;

  // No byte at all came back. The port's error text tells a write failure or a broken line from a
  // switcher that stayed silent.
  if (r.reply.empty()) {
    if (r.meaning == "not written") {
      ex.problems.push_back("not written: " + console_.Platform().ErrorText(console_.PortError()));
    } else if (r.latencyMs >= READ_BUDGET_MS - 100) {
      // The 100 ms of slack let a wait that ended slightly early still count as a full timeout. An
      // empty reply well before that means the read itself broke off.
      ex.problems.push_back("no reply within " + std::to_string(READ_BUDGET_MS / 1000) + " s");
    } else {
      ex.problems.push_back("no reply: the line failed (" + console_.Platform().ErrorText(console_.PortError()) +
                            ")");
    }
    // The increment stands first so that it happens even when nothing has ever answered and one
    // failure is enough. After a first answer, the third failure in a row ends the run.
    if (++failedInARow_ >= kFailedExchangesToGiveUp || !answeredOnce_) GiveUp(ex.problems.back());
    Progress();
    return ex;
  }
  answeredOnce_ = true;
  if (ex.complete) {
    // A whole reply of the wrong content also resets the count: the switcher is talking, which is
    // what giving up depends on.
    failedInARow_ = 0;
  } else if (++failedInARow_ >= kFailedExchangesToGiveUp) {
    GiveUp(ReplyMeaning(r.reply, replyLength));
  }

  // Sets are judged by their single byte before completeness is looked at, so an answer of the
  // wrong length is reported with its bytes as "not an answer".
  if (kind == REPLY_ACK) {
    if (r.reply.size() == 1 && r.reply[0] == ACK_BYTE) {
      ex.accepted = true;
    } else if (r.reply.size() == 1 && r.reply[0] == NAK_BYTE) {
      ex.refused = true;
      ex.problems.push_back("refused (NAK)");
    } else {
      ex.problems.push_back("not an answer: " + HexString(r.reply));
    }
  } else if (!ex.complete) {
    ex.problems.push_back(ReplyMeaning(r.reply, replyLength));
  } else if (r.reply.size() == 1 && r.reply[0] == NAK_BYTE) {
    ex.problems.push_back("refused (NAK)");
  } else {
    // A decoded report needs both the kind asked for and a decoder that used the whole reply. If
    // the kind is right but bytes are left over, the checksum is tested next and the reply fails
    // either way.
    const std::uint32_t used = DecodeReply(static_cast<std::uint32_t>(r.reply.size()), r.reply.data(), &ex.info);
    if (ex.info.kind == kind && used == replyLength) {
      ex.decoded = true;
    } else if (ex.info.kind != REPLY_NONE && ex.info.kind != kind) {
      ex.problems.push_back(std::string(KindName(ex.info.kind)) + ", not " + KindName(kind) + ": " +
                            HexString(r.reply));
    } else if (r.reply[0] == STX && r.reply.size() >= 6 &&
               r.reply.back() != FrameChecksum(r.reply.data() + 1, r.reply.size() - 2)) {
      char text[64];
      // The checksum covers what lies between the STX and the last byte: for a reply of 8 bytes,
      // the 6 bytes from index 1 to 6.
      std::snprintf(text, sizeof text, "checksum %02X, should be %02X", r.reply.back(),
                    FrameChecksum(r.reply.data() + 1, r.reply.size() - 2));
      ex.problems.push_back(std::string(text) + ": " + HexString(r.reply));
    } else {
      ex.problems.push_back("does not decode as " + std::string(KindName(kind)) + ": " + HexString(r.reply));
    }
  }
  if (ex.complete) {
    // Just a complete reply is followed by this wait. For 8 bytes at 38400 it lasts about 2.08 ms,
    // and bytes that come later still are caught by OnTrafficLate when the next exchange starts.
    waitingAfterReply_ = true;
    const TrafficBytes late = console_.BytesAfterReply(kLateWaitUs);
    waitingAfterReply_ = false;
    if (!late.empty()) {
      ex.problems.push_back(std::to_string(late.size()) + (late.size() == 1 ? " byte" : " bytes") +
                            " after the reply: " + HexString(late));
    }
  }
  Progress();
  return ex;
}

CheckRow& CheckRunner::AddRow(const std::string& name, const char* group, std::size_t requestBytes,
                              std::uint32_t replyLength) {
  CheckRow row;
  row.name = name;
  row.group = group;
  // A check with no request of its own gets 0, which keeps it out of the latency samples and the
  // latency limit.
  row.wireMs = requestBytes > 0 ? WireTimeMs(requestBytes + replyLength) : 0;
  report_.rows.push_back(row);
  // Adding to the end of a std::deque leaves references to its elements valid, so callers may keep
  // the row while others are added.
  return report_.rows.back();
}

// `exchanges` must hold at least one, in the order they were made, and `startUs` is when the run
// began. Problems from the exchanges, from the caller's comparison and from late bytes are merged
// here, and the run fails if there are any.
bool CheckRunner::Count(CheckRow& row, std::int64_t startUs, std::initializer_list<const Exchange*> exchanges,
                        const std::vector<std::string>& more) {
  const Exchange& first = **exchanges.begin();
  // Nothing was learned, so neither runs nor failures change. Rows with earlier runs keep their
  // figures and are marked as cut short.
  if (!first.sent) {
    row.skipped = true;
    return false;
  }
  ++row.runs;
  // Just the first exchange is timed, because wireMs covers that request and its reply and not the
  // read back.
  if (first.complete && row.wireMs > 0) row.latenciesMs.push_back(first.latencyMs);
  // Each problem counts once in a run, however many of its exchanges had it.
  std::vector<std::string> problems;
  const auto add = [&problems](const std::string& text) {
    if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(text);
  };
  for (const Exchange* ex : exchanges) {
    // The prefix keeps a failed set and a failed read back apart, so the same text in both counts
    // as two problems.
    for (const auto& problem : ex->problems) add(ex->readBack ? "read back: " + problem : problem);
    // A read back that was never sent leaves the run unfinished.
    if (!ex->sent) row.skipped = true;
  }
  for (const auto& problem : more) add(problem);
  for (const auto& problem : lateInRun_) add(problem);
  for (const auto& problem : problems) row.Problem(problem);
  if (!problems.empty()) ++row.failures;
  lastRow_ = &row;
  lastRunFailed_ = !problems.empty();
  // From here on late bytes go to this row instead of to a run in progress.
  uncounted_ = 0;
  lateInRun_.clear();
  row.timeUs += MonotonicUs() - startUs;
  return true;
}

void CheckRunner::ReadPass(int pass, std::vector<CheckRow*>& rows, CheckRow& agreement) {
  pass_ = pass;
  std::array<std::optional<ReplyInfo>, kQueryCount> answers;
  for (std::size_t q = 0; q < kQueryCount; ++q) {
    const std::int64_t start = MonotonicUs();
    const Exchange ex = Do(kQueries[q].operation, kQueries[q].kind, kQueries[q].replyLength);
    // A report that decoded is kept for the comparison even if extra bytes behind it made the run
    // fail.
    if (Count(*rows[q], start, {&ex}) && ex.decoded) answers[q] = ex.info;
  }
  // Get All against the single gets of the same pass.
  const std::int64_t start = MonotonicUs();
  // Without Get All there is nothing to compare with. The pass then adds no run to the agreement
  // row, and it adds none either if no single query decoded.
  if (!answers[0]) return;
  std::vector<std::string> differences;
  bool compared = false;
  for (std::size_t q = 1; q < kQueryCount; ++q) {
    const int slot = kQueries[q].slot;
    if (slot < 0 || !answers[q]) continue;
    compared = true;
    // A single-destination report is read at its own destination's slot, the same index as in the
    // full report.
    const std::uint8_t all = answers[0]->data[slot], one = answers[q]->data[slot];
    if (all != one) {
      differences.push_back("Get All says " + std::string(kDestinationNames[slot]) + " " + std::to_string(all) +
                            ", " + Operation(kQueries[q].operation).label + " says " + std::to_string(one));
    }
  }
  if (!compared) return;
  ++agreement.runs;
  for (const auto& d : differences) agreement.Problem(d);
  if (!differences.empty()) ++agreement.failures;
  agreement.timeUs += MonotonicUs() - start;
}

std::optional<SwitcherSnapshot> CheckRunner::ReadState(std::string& problem) {
  SwitcherSnapshot s;
  const Exchange all = Do("get-all", REPLY_CROSSPOINT, REPLY_LEN_CROSSPOINT_ALL);
  // Each query is made only if the one before it decoded. The first exchange without a report is
  // therefore the one that went wrong, and the loop below stops there before it reaches those that
  // were never made.
  const Exchange bypass = all.decoded ? Do("get-bypass", REPLY_BYPASS, REPLY_LEN_BYPASS) : Exchange{};
  const Exchange locks = bypass.decoded ? Do("get-dest-locks", REPLY_DEST_LOCK, REPLY_LEN_DEST_LOCK) : Exchange{};
  for (const Exchange* ex : {&all, &bypass, &locks}) {
    if (ex->decoded) continue;
    if (!ex->problems.empty()) {
      // Exchanges that decoded were passed over above, so extra bytes behind a good report do not
      // spoil a snapshot.
      problem = ex->problems.front();
    } else {
      problem = stop_.requested() ? "stopped" : gone_ ? goneWhy_ : "not run";
    }
    return std::nullopt;
  }
  for (int d = 0; d < 4; ++d) s.source[d] = all.info.data[d];
  s.bypass = bypass.info.data[0];
  s.locks = locks.info.data[0];
  return s;
}

// Makes one run of two exchanges. `verify` gets the decoded report and returns what is wrong with
// it, or an empty string; it is not called when the set was not accepted or the report did not
// decode.
void CheckRunner::SetAndReadBack(CheckRow& row, const char* setOperation, const char* readOperation, int kind,
                                 std::uint32_t replyLength,
                                 const std::function<std::string(const ReplyInfo&)>& verify) {
  const std::int64_t start = MonotonicUs();
  const Exchange set = Do(setOperation, REPLY_ACK, 1);
  Exchange back;
  std::vector<std::string> more;
  if (set.accepted) {
    back = Do(readOperation, kind, replyLength);
    back.readBack = true;
    if (back.decoded) {
      if (const std::string wrong = verify(back.info); !wrong.empty()) more.push_back(wrong);
    }
  } else {
    // An unsent read back would mark the row as skipped, though the run did finish with a failure.
    back.sent = true;  // nothing to read back after a failed set
  }
  Count(row, start, {&set, &back}, more);
}

void CheckRunner::SetOnAndOff(CheckRow& row, NoYesList list, const char* setOperation, const char* readOperation,
                              int kind, std::uint32_t replyLength,
                              const std::function<std::string(const ReplyInfo&, bool)>& verify) {
  const std::int64_t start = MonotonicUs();
  std::vector<std::string> more;
  Exchange exchanges[4];
  // "Yes" comes first, so a full run ends with the list's setting switched off again. The second
  // half is tried even when the first set failed.
  for (int i = 0; i < 2; ++i) {
    const bool on = i == 0;
    Exchange& set = exchanges[2 * i];
    Exchange& back = exchanges[2 * i + 1];
    SetList(list, on);
    set = Do(setOperation, REPLY_ACK, 1);
    if (!set.accepted) {
      back.sent = true;  // nothing to read back after a failed set
      continue;
    }
    back = Do(readOperation, kind, replyLength);
    back.readBack = true;
    if (back.decoded) {
      if (const std::string wrong = verify(back.info, on); !wrong.empty()) more.push_back(wrong);
    }
  }
  // The latency taken is that of the "Yes" set; the other three exchanges add their problems only.
  Count(row, start, {&exchanges[0], &exchanges[1], &exchanges[2], &exchanges[3]}, more);
}

void CheckRunner::WritePass(int pass) {
  pass_ = pass;
  const auto crosspoints = [this](const std::array<std::uint8_t, 4>& want) {
    return [this, want](const ReplyInfo& info) {
      std::string wrong;
      for (int d = 0; d < 4; ++d) {
        // Recorded before the comparison, so known_ follows the switcher even when it holds the
        // wrong channel. The verifiers for single sets and locks do the same.
        known_.source[d] = info.data[d];
        if (info.data[d] != want[d]) {
          wrong += std::string(wrong.empty() ? "" : ", ") + kDestinationNames[d] + " " +
                   std::to_string(info.data[d]) + " where " + std::to_string(want[d]) + " was due";
        }
      }
      return wrong.empty() ? wrong : "read back " + wrong;
    };
  };
  const auto locksAre = [this](std::uint8_t mask, std::uint8_t want, const std::string& what) {
    return [this, mask, want, what](const ReplyInfo& info) {
      known_.locks = info.data[0];
      // `want` has to lie within `mask`, or no report could match it.
      if ((info.data[0] & mask) == want) return std::string();
      return "read back locks " + LockText(info.data[0]) + " after " + what;
    };
  };

  // Locks go first, as the sets that follow need unlocked destinations.
  SetAndReadBack(*w_.cancelAll, "cancel-all-locks", "get-dest-locks", REPLY_DEST_LOCK, REPLY_LEN_DEST_LOCK,
                 locksAre(kAllLocks, 0, "Cancel All Lock"));

  // Each destination to a channel it is not on, read back by its own query.
  const auto channels = PickChannels(known_.source, pass * 7);
  for (int d = 0; d < 4 && !Halted(); ++d) {
    SetEdit(d, channels[d]);
    const std::uint8_t want = channels[d];
    SetAndReadBack(*w_.set[d], kSetOperations[d], kGetOperations[d], REPLY_CROSSPOINT, REPLY_LEN_CROSSPOINT_ONE,
                   [this, d, want](const ReplyInfo& info) {
                     known_.source[d] = info.data[d];
                     if (info.data[d] == want) return std::string();
                     return "read back " + std::string(kDestinationNames[d]) + " " + std::to_string(info.data[d]) +
                            " where " + std::to_string(want) + " was set";
                   });
  }

  // TAKE with the edits at the buses' channels: the buses change places.
  std::array<std::uint8_t, 4> afterTake = known_.source;
  // With PGM on 3 and PST on 7, the edits become 3 and 7 and the read back has to show PGM 7 and
  // PST 3, with both Aux outputs as they were.
  std::swap(afterTake[0], afterTake[1]);
  SetEdit(0, known_.source[0]);
  SetEdit(1, known_.source[1]);
  SetAndReadBack(*w_.take, "take", "get-all", REPLY_CROSSPOINT, REPLY_LEN_CROSSPOINT_ALL, crosspoints(afterTake));

  const auto all = PickChannels(known_.source, pass * 7 + 3);
  for (int d = 0; d < 4; ++d) SetEdit(d, all[d]);
  SetAndReadBack(*w_.takeAll, "take-all", "get-all", REPLY_CROSSPOINT, REPLY_LEN_CROSSPOINT_ALL, crosspoints(all));

  // Bypass on, then off; one run is both.
  SetOnAndOff(*w_.bypass, NoYesList::Bypass, "set-bypass", "get-bypass", REPLY_BYPASS, REPLY_LEN_BYPASS,
              [](const ReplyInfo& info, bool on) {
                const bool isOn = info.data[0] != 0;
                if (isOn == on) return std::string();
                return std::string("read back bypass ") + (isOn ? "on" : "off") + " after bypass " +
                       (on ? "on" : "off");
              });

  // Each lock set, then cancelled; one run is both.
  for (int d = 0; d < 4 && !Halted(); ++d) {
    // The other destinations' locks are not compared here; the whole lock byte is still stored in
    // known_.
    SetOnAndOff(*w_.lock[d], kLockLists[d], kLockOperations[d], "get-dest-locks", REPLY_DEST_LOCK,
                REPLY_LEN_DEST_LOCK, [this, d](const ReplyInfo& info, bool lock) {
                  known_.locks = info.data[0];
                  if (((known_.locks & kLockBits[d]) != 0) == lock) return std::string();
                  return "read back locks " + LockText(known_.locks) + " after " +
                         (lock ? "locking " : "releasing ") + kDestinationNames[d];
                });
  }

  SetAndReadBack(*w_.setAll, "set-all-locks", "get-dest-locks", REPLY_DEST_LOCK, REPLY_LEN_DEST_LOCK,
                 locksAre(kAllLocks, kAllLocks, "Set All Lock"));

  // A set on a locked destination: what the switcher does is a finding.
  if (Halted()) {
    // Leaving early may leave locks set. Restore() reads the state afresh and deals with them.
    return;
  } else if ((known_.locks & DEST_PGM) == 0) {
    // Without the lock the set would be an ordinary one and its outcome would say nothing about
    // locked destinations.
    w_.lockedSet->skipReason = "PGM could not be locked";
  } else {
    const std::int64_t start = MonotonicUs();
    const std::uint8_t before = known_.source[0];
    // A channel other than the present one, since setting the same channel would look "unchanged"
    // whatever the switcher did.
    SetEdit(0, PickChannels(known_.source, pass * 7 + 11)[0]);
    Exchange set = Do("set-pgm", REPLY_ACK, 1);
    Exchange back;
    // Stands for a read back that is not needed; it is replaced below once the set has been
    // answered with ACK or NAK.
    back.sent = true;
    if (set.accepted || set.refused) {
      back = Do("get-pgm", REPLY_CROSSPOINT, REPLY_LEN_CROSSPOINT_ONE);
      back.readBack = true;
      if (back.decoded) {
        known_.source[0] = back.info.data[0];
        w_.lockedSet->Found(std::string(set.refused ? "refused (NAK)" : "accepted (ACK)") + "; PGM " +
                            (back.info.data[0] == before ? "unchanged" : "changed"));
      }
      // A refusal is the finding, not a failure.
      if (set.refused) set.problems.clear();
    }
    Count(*w_.lockedSet, start, {&set, &back});
  }

  // Releases the locks for the next pass. A full pass thus counts two runs on this row, so a
  // repeat of 5 gives 10.
  SetAndReadBack(*w_.cancelAll, "cancel-all-locks", "get-dest-locks", REPLY_DEST_LOCK, REPLY_LEN_DEST_LOCK,
                 locksAre(kAllLocks, 0, "Cancel All Lock"));
}

// Reads the present state, sends what differs from `saved`, and reads the state again. Answers to
// the single sets are not looked at: the second reading decides whether the restore worked.
void CheckRunner::Restore(const SwitcherSnapshot& saved) {
  phase_ = "restore";
  // Noted before holdOff(), because FinishRows() needs to know of this stop when it explains
  // skipped rows.
  stoppedEarly_ = stop_.requested();
  stop_.holdOff();
  ForgetLastRun();
  // A switcher that went silent is tried once more: the line may be back.
  gone_ = false;
  // Treated as having answered before, so one silent exchange does not end the restore; three in a
  // row still do.
  answeredOnce_ = true;
  failedInARow_ = 0;
  CheckRow& row = AddRow("State restored", "write", 0, 0);
  const std::int64_t start = MonotonicUs();
  // The answer to an exchange a stop cut short may still be on its way:
  // let it come and go before the state is read.
  console_.BytesAfterReply(kSettleUs);
  ++row.runs;
  std::string problem;
  auto now = ReadState(problem);
  if (now) {
    // Sets go through only on destinations that are not locked.
    const bool crosspointsDiffer = now->source != saved.source;
    // Example: PGM is locked on channel 5 and was on 2. The lock is cancelled, PGM set to 2, and
    // the lock put back further down if it was there at the start.
    if (crosspointsDiffer && (now->locks & kAllLocks) != 0) Do("cancel-all-locks", REPLY_ACK, 1);
    for (int d = 0; d < 4; ++d) {
      if (now->source[d] == saved.source[d]) continue;
      SetEdit(d, saved.source[d]);
      Do(kSetOperations[d], REPLY_ACK, 1);
    }
    if (now->bypass != saved.bypass) {
      SetList(NoYesList::Bypass, saved.bypass != 0);
      Do("set-bypass", REPLY_ACK, 1);
    }
    // When crosspoints differ the locks are off by now, either cancelled above or never set, so
    // each saved lock has to be set again. Otherwise just the locks that differ are changed.
    const std::uint8_t locksNow = crosspointsDiffer ? 0 : now->locks;
    for (int d = 0; d < 4; ++d) {
      const bool want = (saved.locks & kLockBits[d]) != 0;
      if (((locksNow & kLockBits[d]) != 0) == want) continue;
      SetList(kLockLists[d], want);
      Do(kLockOperations[d], REPLY_ACK, 1);
    }
    // Replaces the first reading, so the comparison below judges what the switcher reports and not
    // what was sent.
    now = ReadState(problem);
  }
  // `problem` explains whichever of the two readings failed; if the first did, nothing was set.
  if (!now && problem == "stopped") {
    row.Problem("stopped before the state was put back and read again; it was " + SnapshotText(saved));
  } else if (!now) {
    row.Problem("could not read the state back (" + problem + "); it was " + SnapshotText(saved));
  } else {
    for (int d = 0; d < 4; ++d) {
      if (now->source[d] != saved.source[d]) {
        row.Problem(std::string(kDestinationNames[d]) + " is " + std::to_string(now->source[d]) + ", was " +
                    std::to_string(saved.source[d]));
      }
    }
    if (now->bypass != saved.bypass) {
      row.Problem(std::string("bypass is ") + (now->bypass ? "on" : "off") + ", was " + (saved.bypass ? "on" : "off"));
    }
    // Only the four destinations' bits: the rest of the byte is nothing the
    // console sets.
    if ((now->locks & kAllLocks) != (saved.locks & kAllLocks)) {
      row.Problem("locks are " + LockText(now->locks) + ", were " + LockText(saved.locks));
    }
  }
  // Stays unset in a run that never got as far as saving the state, which keeps "not needed" apart
  // from "failed".
  report_.restored = row.problems.empty();
  if (!row.problems.empty()) {
    ++row.failures;
    report_.notes.push_back("not restored: " + row.Detail());
  } else {
    report_.notes.push_back("state put back as found: " + SnapshotText(saved));
  }
  row.timeUs += MonotonicUs() - start;
}

void CheckRunner::FinishRows() {
  // Both are asked, since the stop may have come during the checks or after the restore had begun.
  const bool stopped = stop_.requested() || stoppedEarly_;
  for (CheckRow& row : report_.rows) {
    if (row.runs == 0) row.skipped = true;
    if (row.skipped && row.skipReason.empty() && stopped) row.skipReason = "stopped";
    if (row.latenciesMs.empty() || row.wireMs <= 0) continue;
    const LatencyFigures f = ComputeLatency(row.latenciesMs);
    // The wire time is taken off first: a median of 12 ms on 4 ms of wire is 8 ms over, which
    // breaks a limit of 5. A figure exactly at the limit passes.
    if (f.median - row.wireMs > settings_.latencyLimitMs) {
      row.statements.push_back("median latency " + FixedDecimal(f.median, 2) + " ms, " +
                               FixedDecimal(f.median - row.wireMs, 2) + " ms over the wire time (limit " +
                               FixedDecimal(settings_.latencyLimitMs, 0) + " ms)");
    }
  }
}

// Rows are added before the passes that fill them, so the report lists the checks in a fixed
// order, including those that a stop or a lost line kept from running.
void CheckRunner::Run() {
  std::vector<CheckRow*> queryRows;
  for (const auto& q : kQueries) {
    queryRows.push_back(&AddRow(Operation(q.operation).label, "read", q.requestLength, q.replyLength));
  }
  CheckRow& agreement = AddRow("Agreement", "read", 0, 0);
  for (int pass = 1; pass <= settings_.repeat && !Halted(); ++pass) ReadPass(pass, queryRows, agreement);

  if (settings_.write) {
    phase_ = "write";
    CheckRow& saveRow = AddRow("State saved", "write", 0, 0);
    // The requests in these rows are built just for their length, so their arguments do not
    // matter. The 1 is the single answer byte.
    w_.cancelAll = &AddRow(Operation("cancel-all-locks").label, "write", REQ_CANCEL_ALL_LOCKS().frame.size(), 1);
    for (int d = 0; d < 4; ++d) {
      w_.set[d] = &AddRow(Operation(kSetOperations[d]).label, "write", REQ_SET_CROSSPOINT(1, 1).frame.size(), 1);
    }
    w_.take = &AddRow(Operation("take").label, "write", REQ_TAKE(1, 2).frame.size(), 1);
    w_.takeAll = &AddRow(Operation("take-all").label, "write", REQ_TAKE_ALL(1, 2, 3, 4).frame.size(), 1);
    w_.bypass = &AddRow(Operation("set-bypass").label, "write", REQ_SET_BYPASS(true).frame.size(), 1);
    for (int d = 0; d < 4; ++d) {
      w_.lock[d] = &AddRow(Operation(kLockOperations[d]).label, "write", REQ_SET_DEST_LOCK(1, true).frame.size(), 1);
    }
    w_.setAll = &AddRow(Operation("set-all-locks").label, "write", REQ_SET_ALL_LOCKS().frame.size(), 1);
    w_.lockedSet = &AddRow("Set on a locked PGM", "write", REQ_SET_CROSSPOINT(1, 1).frame.size(), 1);
    w_.lockedSet->findingCheck = true;

    std::string problem;
    const std::int64_t start = MonotonicUs();
    // If the run has already halted, `problem` stays empty and the row is left without runs, which
    // FinishRows() marks as skipped.
    const auto saved = Halted() ? std::nullopt : ReadState(problem);
    if (saved) {
      ++saveRow.runs;
      saveRow.timeUs = MonotonicUs() - start;
      known_ = *saved;
      // The state's exchanges were not counted as a run, so they must not be left over for the
      // first write check.
      ForgetLastRun();
      for (int pass = 1; pass <= settings_.repeat && !Halted(); ++pass) WritePass(pass);
      // Called however the passes ended, even after a stop or a silent switcher, because some sets
      // may have gone through.
      Restore(*saved);
    } else if (problem == "stopped") {
      saveRow.skipReason = "stopped before the state was read, so nothing was set";
    } else if (!problem.empty()) {
      ++saveRow.runs;
      ++saveRow.failures;
      saveRow.Problem("could not read the state to put back, so nothing was set: " + problem);
    }
  }
  if (!goneWhy_.empty()) report_.notes.push_back(goneWhy_ + "; the checks after that were not run");
  // Comes last, when the rows' runs and latencies are complete.
  FinishRows();
}

}  // namespace

// The runner keeps references to all the arguments, which must last until this returns. The write
// checks also overwrite edits and lists in `view`, and these are not put back here.
void RunChecks(Console& console, CliView& view, const CheckSettings& settings, const CheckStop& stop,
               const CheckProgress& progress, CheckReport& report) {
  CheckRunner runner(console, view, settings, stop, progress, report);
  runner.Run();
}
