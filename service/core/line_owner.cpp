#include "service/core/line_owner.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "console/console.h"
#include "platform/clock.h"
#include "service/core/poll_log.h"
#include "service/core/read_back.h"

namespace {

constexpr std::uint32_t kFirstBackOffMs = 500;
constexpr std::uint32_t kLongestBackOffMs = 5000;
// Exchanges kept for GET /api/traffic; the console keeps its own record too.
constexpr std::size_t kTrafficKept = 2000;
// Commands waiting for the line at most: beyond, a command is answered busy
// at once rather than waiting behind minutes of exchanges.
constexpr std::size_t kMostWaiting = 64;
// Every command is answered within this time of its arrival: one exchange
// that gets no reply (the read's budget) and a margin.
constexpr std::int64_t kAnswerWithinMs = READ_BUDGET_MS + 1000;
// What a command's own exchange may take when the switcher is silent: the
// read's budget, its pauses' overshoot and the write. Behind a line that
// got no reply, a command with less time left is not sent.
constexpr std::int64_t kSilentExchangeMs = READ_BUDGET_MS + 300;
// An exchange on the line this long has had no reply: a switcher answers
// within milliseconds.
constexpr std::int64_t kNoReplyYetMs = 1000;
// Sets acknowledged and not yet read back wait for the queue to empty, so
// that a burst is confirmed by one read after its last set; but under a
// stream of commands that never ends, no longer than this, so that the
// state and every client still see the changes within a fraction of a
// second.
constexpr std::int64_t kLongestUnconfirmedMs = 250;

// Why a command was answered without being sent, and why one on the line
// was answered before its exchange ended.
constexpr const char* kHeldBySilence = "the line was held by an exchange that got no reply; not sent";
constexpr const char* kHeldByOthers = "the line was held by other exchanges for 6 s; not sent";
constexpr const char* kOverdue = "no reply within 6 s of the command's arrival; the switcher may yet carry it out";

// The reads that make up the whole state, in the order they are made.
constexpr StateRead kReadAll[] = {StateRead::Crosspoints, StateRead::DestLocks, StateRead::Bypass,
                                  StateRead::AuxAttach};

// The traffic record's client for what the service does of itself: opening
// the line, the whole state read when it opens, and the idle poll.
constexpr const char* kOpenClient = "open";
constexpr const char* kStartClient = "start";
constexpr const char* kPollClient = "poll";

// A change's "by" for the service's own clients: what the idle poll finds
// was made at the switcher's own panel; a change of the line's condition
// alone is the line's.
std::string ChangedBy(const std::string& client) {
  if (client == kPollClient) return "switcher";
  if (client == kOpenClient || client == kStartClient) return "start";
  return client;
}
constexpr const char* kLineChange = "line";

// A command from its arrival to its answer. The worker and the deadline
// thread share it; whichever answers first answers, and `done` is then
// empty. Every field but `command` is guarded by the worker's queue mutex.
struct Ticket {
  Command command;
  std::function<void(const CommandResult&)> done;
  std::int64_t arrivedMs = 0;  // MonotonicMs
  bool started = false;        // its first exchange is on the line
  // Its outcome once its own exchange has ended (a set acknowledged), while
  // a read-back is still to come: what the deadline answers.
  std::optional<CommandStatus> settled;
  std::string settledMessage;
};
using TicketPtr = std::shared_ptr<Ticket>;

// Whom a run's read-back is for: the client of each of its sets, once each,
// in their order. The changes it finds are theirs.
std::string ClientsOf(const std::vector<TicketPtr>& run) {
  std::vector<std::string> named;
  std::string text;
  for (const TicketPtr& ticket : run) {
    const std::string& client = ticket->command.client;
    if (std::find(named.begin(), named.end(), client) != named.end()) continue;
    named.push_back(client);
    text += (text.empty() ? "" : ", ") + client;
  }
  return text;
}

}  // namespace

class LineOwner::Worker : public TrafficObserver {
 public:
  Worker(LineOwnerOptions options, SerialPlatform& platform, LineListener& listener)
      : options_(std::move(options)),
        log_(options_.log),
        console_(platform, &log_),
        listener_(listener) {
    state_.port = options_.port;
    state_.since = TrafficTimeNow();
    state_.reason = "not opened yet";
    state_.names = options_.names;
    downMessage_ = DownMessage(state_);
    if (options_.noLog) console_.DisableLogFile();
    console_.SetLogFolder(options_.logDir);
    console_.Traffic().AddObserver(this);
  }
  ~Worker() override { console_.Traffic().RemoveObserver(this); }

  void Start() {
    deadlines_ = std::thread([this] { AnswerAtDeadlines(); });
    thread_ = std::thread([this] { Loop(); });
  }

  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The worker has answered every command; the deadline thread ends last,
    // so that the exchange a stop lets finish is still answered in time.
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      deadlinesEnd_ = true;
    }
    deadlineWake_.notify_all();
    if (deadlines_.joinable()) deadlines_.join();
  }

  void Submit(Command command, std::function<void(const CommandResult&)> done) {
    if (ChangesNamesOnly(command.kind)) {
      done(ChangeNames(command));
      return;
    }
    std::optional<CommandResult> refused;
    bool firstOpen = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        refused = CommandResult{CommandStatus::Stopping, "the service is stopping", {}};
      } else if (down_) {
        refused = CommandResult{CommandStatus::LineDown, downMessage_, {}};
      } else if (queue_.size() >= kMostWaiting) {
        refused = CommandResult{CommandStatus::Busy, "too many commands are waiting for the line; try again", {}};
      } else {
        auto ticket = std::make_shared<Ticket>();
        ticket->command = std::move(command);
        ticket->done = std::move(done);
        ticket->arrivedMs = MonotonicMs();
        queue_.push_back(ticket);
        firstOpen = open_.empty();
        open_.push_back(std::move(ticket));
      }
    }
    if (refused) {
      refused->state = State();
      done(*refused);
      return;
    }
    wake_.notify_all();
    // The deadline thread waits for the oldest command's time; a later one
    // is due later, and is seen when it wakes.
    if (firstOpen) deadlineWake_.notify_all();
  }

  SwitcherState State() const {
    const std::lock_guard<std::mutex> lock(stateMutex_);
    return state_;
  }

  const std::string& UniqueId() const { return options_.uniqueId; }

  std::vector<ServiceTraffic> TrafficSince(std::uint64_t since, std::size_t most) const {
    const std::lock_guard<std::mutex> lock(stateMutex_);
    std::vector<ServiceTraffic> found;
    for (const ServiceTraffic& entry : traffic_) {
      if (entry.id <= since) continue;
      if (found.size() == most) break;
      found.push_back(entry);
    }
    return found;
  }

  std::vector<ServiceTraffic> TrafficNewest(std::size_t most) const {
    const std::lock_guard<std::mutex> lock(stateMutex_);
    const std::size_t skip = traffic_.size() > most ? traffic_.size() - most : 0;
    return std::vector<ServiceTraffic>(traffic_.begin() + static_cast<std::ptrdiff_t>(skip), traffic_.end());
  }

  void OnTrafficRecord(const TrafficRecord& record) override {
    if (record.failed) exchangeFailed_ = true;
    ServiceTraffic entry{0, client_, record};
    {
      const std::lock_guard<std::mutex> lock(stateMutex_);
      entry.id = ++trafficCount_;
      traffic_.push_back(entry);
      if (traffic_.size() > kTrafficKept) traffic_.pop_front();
    }
    // The service's own reads (the idle poll's, and the whole state read
    // when the line opens) are recorded but pushed only when they fail: a
    // change they find is pushed as a change of state.
    const bool ownRead = client_ == kPollClient || client_ == kStartClient;
    if (!ownRead || record.failed) listener_.OnExchange(entry);
  }

 private:
  // --- Answers ---

  // Answers `ticket` unless it was answered already; true if this call did.
  bool Answer(const TicketPtr& ticket, const CommandResult& result) {
    std::function<void(const CommandResult&)> done;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!ticket->done) return false;
      done = std::move(ticket->done);
      ticket->done = nullptr;
      const auto at = std::find(open_.begin(), open_.end(), ticket);
      if (at != open_.end()) open_.erase(at);
    }
    // The deadline thread is not woken: the next command is due no sooner
    // than the one answered, and it looks again at that one's time.
    done(result);
    return true;
  }

  bool Answer(const TicketPtr& ticket, CommandStatus status, const std::string& message) {
    return Answer(ticket, Result(status, message));
  }

  // The deadline thread: answers each command still unanswered 6 s after
  // its arrival. The worker may be inside an exchange that waits out its
  // read meanwhile; a command answered here is never run after.
  void AnswerAtDeadlines() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!deadlinesEnd_) {
      if (open_.empty()) {
        deadlineWake_.wait(lock);
        continue;
      }
      // Every command has the same time, so the oldest is due first.
      const TicketPtr ticket = open_.front();
      const std::int64_t left = ticket->arrivedMs + kAnswerWithinMs - MonotonicMs();
      if (left > 0) {
        deadlineWake_.wait_for(lock, std::chrono::milliseconds(left));
        continue;
      }
      CommandStatus status = CommandStatus::NoReply;
      std::string message;
      if (ticket->settled) {
        status = *ticket->settled;
        message = ticket->settledMessage;
      } else if (ticket->started) {
        message = kOverdue;
      } else {
        // Held by silence: an exchange ended without a reply while it
        // waited, or the one on the line has waited far longer than any
        // reply takes.
        const bool silentNow = exchangeSinceMs_ >= 0 && MonotonicMs() - exchangeSinceMs_ >= kNoReplyYetMs;
        message = lastSilentMs_ > ticket->arrivedMs || silentNow ? kHeldBySilence : kHeldByOthers;
      }
      std::function<void(const CommandResult&)> done = std::move(ticket->done);
      ticket->done = nullptr;
      open_.pop_front();
      lock.unlock();
      done(Result(status, message));
      lock.lock();
    }
  }

  // --- The loop ---

  void Loop() {
    while (!Stopping()) {
      if (!console_.PortIsOpen()) {
        // The back-off grows until the line answers (MarkAnswered), not
        // merely until it opens: a server that accepts and hangs up at once
        // would otherwise be reconnected to without pause.
        AnswerUnconfirmed();
        if (!OpenLine()) {
          WaitWhileDown(backOffMs_);
          backOffMs_ = std::min(backOffMs_ * 2, kLongestBackOffMs);
        }
        continue;
      }
      if (ConfirmDue()) {
        Confirm();
        ServeTimers();
        continue;
      }
      TicketPtr next;
      if (WaitForWork(next)) {
        Run(next);
      } else if (pollDue_) {
        pollDue_ = false;
        Poll();
      }
      ServeTimers();
    }
    AnswerUnconfirmed();
    for (const TicketPtr& ticket : TakeQueue()) Answer(ticket, CommandStatus::Stopping, "the service is stopping");
    if (console_.PortIsOpen()) console_.OnCloseCom();
  }

  bool Stopping() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

  std::deque<TicketPtr> TakeQueue() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::deque<TicketPtr> taken;
    taken.swap(queue_);
    return taken;
  }

  // Waits for a command, the poll's time or a log timer. True with a
  // command in `next`.
  bool WaitForWork(TicketPtr& next) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::int64_t pollAt = options_.pollMs == 0 ? -1 : lastExchangeMs_ + options_.pollMs;
    const std::int64_t timerAt = console_.NextTimerDeadline();
    std::int64_t until = pollAt;
    if (timerAt >= 0 && (until < 0 || timerAt < until)) until = timerAt;
    const auto ready = [this] { return stopping_ || !queue_.empty(); };
    if (until < 0) {
      wake_.wait(lock, ready);
    } else {
      const std::int64_t waitMs = std::max<std::int64_t>(0, until - MonotonicMs());
      wake_.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
    }
    if (stopping_) return false;
    if (!queue_.empty()) {
      next = std::move(queue_.front());
      queue_.pop_front();
      return true;
    }
    pollDue_ = pollAt >= 0 && MonotonicMs() >= pollAt;
    return false;
  }

  // While the line is down: commands fail at once (Submit refuses them),
  // until the back-off has passed or a stop comes.
  void WaitWhileDown(std::uint32_t backOffMs) {
    const std::int64_t until = MonotonicMs() + backOffMs;
    for (;;) {
      for (const TicketPtr& ticket : TakeQueue()) Answer(ticket, CommandStatus::LineDown, DownMessage(State()));
      std::unique_lock<std::mutex> lock(mutex_);
      const std::int64_t left = until - MonotonicMs();
      if (stopping_ || left <= 0) return;
      wake_.wait_for(lock, std::chrono::milliseconds(left), [this] { return stopping_ || !queue_.empty(); });
    }
  }

  void ServeTimers() { console_.ServeTimers(MonotonicMs()); }

  // --- The line ---

  // The device the port resolved to, with the port as given when that
  // differs: "/dev/ttyS0 (COM1)".
  std::string LineName(const std::string& resolved) const {
    return resolved == options_.port ? resolved : resolved + " (" + options_.port + ")";
  }

  bool OpenLine() {
    client_ = kOpenClient;
    PortGuard guard;
    guard.refuseSystemConsole = true;
    guard.consoles = options_.consoles;
    const Outcome opened = console_.OpenPort(options_.port, guard);
    lineName_ = LineName(console_.Device());
    if (opened != Outcome::PortOpened) {
      const std::string reason = console_.OpenFailure(lineName_);
      // Only the line settings failed: the port itself is open.
      if (console_.PortIsOpen()) console_.OnCloseCom();
      Change([&](SwitcherState& s) { SetLine(s, LineCondition::Down, reason); }, kLineChange);
      return false;
    }
    client_ = kStartClient;
    ReadAll();
    // Lost again during the first reads: still down, the back-off applies.
    return console_.PortIsOpen();
  }

  static std::string DownMessage(const SwitcherState& state) { return "the line is down: " + state.reason; }

  static void SetLine(SwitcherState& s, LineCondition condition, const std::string& reason) {
    if (s.line == condition && s.reason == reason) return;
    s.line = condition;
    s.reason = reason;
    s.since = TrafficTimeNow();
  }

  // Changes the state under its lock; a change gets the next number, the
  // name of what made it (`by`; the worker's client when none is given) and
  // is told to the listener. The worker and a names change on a client's
  // thread both change it: the listener hears the changes in their order.
  template <typename F>
  void Change(F&& change, const std::string& by = std::string()) {
    const std::lock_guard<std::recursive_mutex> told(changeMutex_);
    SwitcherState copy;
    {
      const std::lock_guard<std::mutex> lock(stateMutex_);
      SwitcherState next = state_;
      change(next);
      if (SameContent(next, state_)) return;
      next.seq = state_.seq + 1;
      next.by = by.empty() ? ChangedBy(client_) : by;
      state_ = next;
      copy = state_;
    }
    NoteCondition(copy);
    listener_.OnState(copy);
  }

  // Whether Submit refuses commands at once: while the line is down. The
  // commands that were waiting when it went are answered now, not after
  // the reopening.
  void NoteCondition(const SwitcherState& state) {
    std::deque<TicketPtr> waiting;
    const std::string message = DownMessage(state);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      down_ = state.line == LineCondition::Down;
      downMessage_ = message;
      if (down_) waiting.swap(queue_);
    }
    for (const TicketPtr& ticket : waiting) Answer(ticket, CommandStatus::LineDown, message);
  }

  // --- Names ---

  // A Label, PresetSave or PresetDelete: checked, kept by the store, then
  // the state's. One at a time, so that the store holds the last.
  CommandResult ChangeNames(const Command& c) {
    const std::lock_guard<std::mutex> lock(namesMutex_);
    Names next = State().names;
    if (const auto problem = EditNames(c, next)) return Result(CommandStatus::Invalid, *problem);
    std::string error;
    if (options_.namesStore != nullptr && !options_.namesStore->Save(next, error)) {
      return Result(CommandStatus::NotSaved, "the names were not saved, nothing changed: " + error);
    }
    Change([&](SwitcherState& s) { s.names = next; }, c.client.empty() ? std::string("service") : c.client);
    return Result(CommandStatus::Accepted, "saved");
  }

  // What `c` makes of `names`; why not, when it cannot.
  std::optional<std::string> EditNames(const Command& c, Names& names) const {
    if (c.kind == CommandKind::Label) {
      for (const LabelEdit& edit : c.labels) {
        const int count = edit.dest ? kDestinationCount : kSourceCount;
        if (edit.index < 0 || edit.index >= count) return std::string("no such source or destination");
        if (const auto problem = NameProblem(edit.name)) return *problem;
        (edit.dest ? names.dests[edit.index] : names.sources[edit.index]) = edit.name;
      }
      return std::nullopt;
    }
    if (const auto problem = NameProblem(c.name)) return "a preset's name: " + *problem;
    const auto at = std::find_if(names.presets.begin(), names.presets.end(),
                                 [&c](const Preset& p) { return p.name == c.name; });
    if (c.kind == CommandKind::PresetDelete) {
      if (at == names.presets.end()) return "no preset named \"" + c.name + "\"";
      names.presets.erase(at);
      return std::nullopt;
    }
    Preset preset{c.name, {}};
    const SwitcherState s = State();
    for (int i = 0; i < kDestinationCount; ++i) {
      if (s.crosspoints[i] == 0) return std::string("the crosspoints have not been read yet; nothing saved");
      preset.crosspoints[i] = s.crosspoints[i];
    }
    if (at != names.presets.end()) {
      *at = preset;  // saved again: the same name, the crosspoints of now
    } else if (names.presets.size() >= kMostPresets) {
      return "at most " + std::to_string(kMostPresets) + " presets are kept; delete one first";
    } else {
      names.presets.push_back(preset);
    }
    return std::nullopt;
  }

  // --- Exchanges ---

  // Runs one of the console's operations; the line's condition follows
  // from how it ended. `message_` then holds its message.
  CommandStatus Exchange(const std::function<OperationResult()>& operation,
                         std::optional<SwitcherReport>* report = nullptr) {
    // A stop lets the exchange on the line finish, but starts no other: not
    // the rest of a whole read, nor a set's read-back. A run of them could
    // otherwise keep a slow switcher's service going for half a minute
    // after it was told to stop.
    if (Stopping()) {
      message_ = "the service is stopping";
      return CommandStatus::Stopping;
    }
    SetExchangeSince(MonotonicMs());
    const OperationResult result = operation();
    lastExchangeMs_ = MonotonicMs();
    SetExchangeSince(-1);
    message_ = result.message;
    if (report != nullptr) *report = result.report;
    switch (result.outcome) {
      case Outcome::Accepted:
      case Outcome::Report:
        MarkAnswered();
        return CommandStatus::Accepted;
      case Outcome::Refused:
        MarkAnswered();
        return CommandStatus::Refused;
      case Outcome::Unrecognised:
        MarkAnswered();
        return CommandStatus::BadReply;
      case Outcome::Invalid:
        return CommandStatus::Invalid;
      case Outcome::ReadFailed:
        if (!result.lineFailed) {
          {
            const std::lock_guard<std::mutex> lock(mutex_);
            lastSilentMs_ = lastExchangeMs_;
          }
          Change([](SwitcherState& s) { SetLine(s, LineCondition::NoReply, "no reply within 5 s"); }, kLineChange);
          return CommandStatus::NoReply;
        }
        break;
      default:
        break;
    }
    LoseLine();
    return CommandStatus::LineDown;
  }

  void SetExchangeSince(std::int64_t ms) {
    const std::lock_guard<std::mutex> lock(mutex_);
    exchangeSinceMs_ = ms;
  }

  // The line failed in a transfer: closed at once, the state down with the
  // transfer's failure. The exchange's own message (the console's "write
  // failed", say) stays the one answered, with the failure beside it.
  void LoseLine() {
    const std::string failure = console_.LineFailure();
    const std::string message = message_.empty() ? failure : message_ + " (" + failure + ")";
    const std::string reason = "lost " + lineName_ + ": " + failure;
    console_.OnCloseCom();
    message_ = message;
    Change([&](SwitcherState& s) { SetLine(s, LineCondition::Down, reason); }, kLineChange);
  }

  // A reply came: a line that was silent answers again, and everything is
  // to be read anew (the switcher may have been changed or restarted
  // meanwhile), once the exchange in progress has been settled.
  void MarkAnswered() {
    backOffMs_ = kFirstBackOffMs;
    if (State().line == LineCondition::Up) return;
    Change([](SwitcherState& s) { SetLine(s, LineCondition::Up, ""); }, client_ == kStartClient ? kStartClient : kLineChange);
    if (!readingAll_) rereadDue_ = true;
  }

  // The whole read a line that answers again is due.
  void RereadIfBack() {
    if (!rereadDue_) return;
    rereadDue_ = false;
    ReadAll();
  }

  // Reads every part of the state; stops at the first read that fails.
  CommandStatus ReadAll() {
    readingAll_ = true;
    rereadDue_ = false;
    unconfirmedReads_ = ReadBack();  // whatever the sets waiting changed is read now
    CommandStatus status = CommandStatus::Accepted;
    for (const StateRead read : kReadAll) {
      status = Read(read);
      if (status != CommandStatus::Accepted) break;
    }
    readingAll_ = false;
    return status;
  }

  // One read, applied to the state when its report came.
  CommandStatus Read(StateRead read) {
    std::optional<SwitcherReport> report;
    const CommandStatus status = Exchange([this, read] { return console_.Read(read); }, &report);
    if (status == CommandStatus::Accepted && report) TakeReport(read, *report);
    return status;
  }

  // Only the fields `read` covers. A report of another kind (a device's
  // mistake) gives none of them, and its own do not reach the state; the
  // channels are then the console's, as that report left them.
  void TakeReport(StateRead read, const SwitcherReport& report) {
    Change([&](SwitcherState& s) {
      if (report.kind != read) {
        if (read != StateRead::Crosspoints) return;
        for (int i = 0; i < kDestinationCount; ++i) s.crosspoints[i] = console_.Channel(static_cast<ChannelEdit>(i));
        return;
      }
      switch (report.kind) {
        case StateRead::Crosspoints:
          for (int i = 0; i < kDestinationCount; ++i) s.crosspoints[i] = report.crosspoints[i];
          break;
        case StateRead::DestLocks:
          for (int i = 0; i < kDestinationCount; ++i) s.locks[i] = report.locks[i];
          break;
        case StateRead::Bypass:
          s.bypass = report.bypass;
          break;
        case StateRead::AuxAttach:
          s.auxAttach[0] = report.auxAttach[0];
          s.auxAttach[1] = report.auxAttach[1];
          break;
      }
    });
  }

  // The idle poll: everything while the line is up (an operator at the
  // switcher's own panel may change any of it); one read while it is
  // silent, and everything once it answers again.
  void Poll() {
    client_ = kPollClient;
    const std::uint64_t seq = State().seq;
    exchangeFailed_ = false;
    log_.Hold();
    if (State().line == LineCondition::Up) {
      ReadAll();
    } else {
      Read(StateRead::Crosspoints);
      RereadIfBack();
    }
    // Logged only when it found something: a change or a failure.
    if (State().seq != seq || exchangeFailed_) {
      log_.Release();
    } else {
      log_.Discard();
    }
  }

  void Run(const TicketPtr& ticket) {
    const Command& c = ticket->command;
    if (c.gone && c.gone->load()) {
      Answer(ticket, CommandStatus::Busy, "the client has gone");
      return;
    }
    // Behind an exchange that got no reply, a command whose own exchange
    // could not end within its time is not sent: the switcher is likely
    // as silent for it, and its client would wait past its answer.
    const bool silent = State().line == LineCondition::NoReply;
    bool send = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!ticket->done) return;  // answered at its deadline: never run
      const std::int64_t left = ticket->arrivedMs + kAnswerWithinMs - MonotonicMs();
      send = !silent || left >= kSilentExchangeMs;
      ticket->started = send;
    }
    if (!send) {
      Answer(ticket, CommandStatus::NoReply, kHeldBySilence);
      return;
    }
    client_ = c.client;
    if (const auto result = RunCommand(ticket)) Answer(ticket, *result);
  }

  // The command's outcome once its own exchange has ended: what its
  // deadline answers if a read-back still holds the line then.
  void Settle(Ticket& ticket, CommandStatus status, const std::string& message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ticket.settled = status;
    ticket.settledMessage = message;
  }

  // A recall becomes the preset as it is when its turn comes: one TAKE ALL
  // of its four. False when there is no such preset.
  bool ResolveRecall(Command& c) const {
    if (c.kind != CommandKind::PresetRecall) return true;
    const SwitcherState s = State();
    const Preset* preset = FindPreset(s.names, c.name);
    if (preset == nullptr) return false;
    c.kind = CommandKind::TakeAll;
    for (int i = 0; i < kDestinationCount; ++i) c.channels[i] = preset->crosspoints[i];
    return true;
  }

  // The command's exchange. Nothing when the switcher acknowledged a set:
  // it is answered once its read-back has come (Confirm).
  std::optional<CommandResult> RunCommand(const TicketPtr& ticket) {
    if (State().line == LineCondition::Down) return Result(CommandStatus::LineDown, DownMessage(State()));
    if (!ResolveRecall(ticket->command)) {
      return Result(CommandStatus::Invalid, "no preset named \"" + ticket->command.name + "\"; nothing sent");
    }
    const Command& c = ticket->command;
    if (c.kind == CommandKind::Refresh) {
      const CommandStatus status = ReadAll();
      const std::string message = message_;
      AnswerUnconfirmed();  // read just now with everything else
      return Result(status, message);
    }
    // A set of channels starts from the state's: the destinations it does
    // not name keep the state's value when a report names no source.
    if (c.kind == CommandKind::Crosspoint || c.kind == CommandKind::Take || c.kind == CommandKind::TakeAll) {
      HoldStateChannels();
    }
    const CommandStatus status = Exchange(Operation(c));
    const std::string message = message_;
    if (status != CommandStatus::Accepted) {
      // What the command asked, which the switcher did not take, must not
      // reach the state through a later report.
      HoldStateChannels();
      RereadIfBack();
      return Result(status, message);
    }
    // Carried out: that is the answer, with or without its read-back.
    Settle(*ticket, status, message);
    if (unconfirmed_.empty()) unconfirmedSinceMs_ = MonotonicMs();
    unconfirmed_.push_back(ticket);
    unconfirmedReads_.Add(ReadBackOf(c));
    return std::nullopt;
  }

  // --- Read-backs ---

  // Whether the sets acknowledged are to be read back now: when no command
  // waits (a read-back never waits in front of one), or when they have
  // waited their longest.
  bool ConfirmDue() {
    if (unconfirmed_.empty()) return false;
    if (MonotonicMs() - unconfirmedSinceMs_ >= kLongestUnconfirmedMs) return true;
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty();
  }

  // One read of what every set acknowledged since the last changed, then
  // their answers with the state it gave. A line that has stopped answering
  // is not read: the poll reads it, and everything, once it answers again.
  void Confirm() {
    client_ = ClientsOf(unconfirmed_);
    if (State().line == LineCondition::Up) {
      if (rereadDue_ || unconfirmedReads_.everything) {
        ReadAll();
      } else {
        for (const ConfirmingRead& read : ReadsOf(unconfirmedReads_)) {
          if (ReadFor(read) != CommandStatus::Accepted) break;
        }
      }
    }
    AnswerUnconfirmed();
  }

  CommandStatus ReadFor(const ConfirmingRead& read) {
    if (!read.oneDestination) return Read(read.read);
    std::optional<SwitcherReport> report;
    const Destination dest = read.destination;
    const CommandStatus status = Exchange([this, dest] { return console_.ReadCrosspoint(dest); }, &report);
    if (status == CommandStatus::Accepted && report) TakeReport(StateRead::Crosspoints, *report);
    return status;
  }

  // Every set acknowledged and not yet answered, with its own outcome and
  // the state as it is now.
  void AnswerUnconfirmed() {
    std::vector<TicketPtr> tickets;
    tickets.swap(unconfirmed_);
    unconfirmedReads_ = ReadBack();
    for (const TicketPtr& ticket : tickets) {
      CommandStatus status = CommandStatus::Accepted;
      std::string message;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (ticket->settled) status = *ticket->settled;
        message = ticket->settledMessage;
      }
      Answer(ticket, status, message);
    }
  }

  void HoldStateChannels() {
    const SwitcherState s = State();
    std::uint8_t channels[kDestinationCount];
    for (int i = 0; i < kDestinationCount; ++i) channels[i] = static_cast<std::uint8_t>(s.crosspoints[i]);
    console_.HoldChannels(channels);
  }

  // The console's operation for a command.
  std::function<OperationResult()> Operation(const Command& c) {
    const auto channel = [&c](int i) { return static_cast<std::uint8_t>(c.channels[i]); };
    const auto dest = static_cast<Destination>(c.dest);
    switch (c.kind) {
      case CommandKind::Crosspoint:
        return [this, dest, source = channel(c.dest)] { return console_.SetCrosspoint(dest, source); };
      case CommandKind::Take:
        return [this, pgm = channel(0), pst = channel(1)] { return console_.Take(pgm, pst); };
      case CommandKind::TakeAll: {
        const std::uint8_t sources[kDestinationCount] = {channel(0), channel(1), channel(2), channel(3)};
        return [this, sources] { return console_.TakeAll(sources); };
      }
      case CommandKind::Bypass:
        return [this, on = c.on] { return console_.SetBypass(on); };
      case CommandKind::Lock:
        return [this, dest, on = c.on] { return console_.SetLock(dest, on); };
      case CommandKind::Locks:
        return [this, on = c.on] { return on ? console_.SetAllLocks() : console_.CancelAllLocks(); };
      case CommandKind::TxStart:
      case CommandKind::Refresh:
      case CommandKind::Label:
      case CommandKind::PresetSave:
      case CommandKind::PresetDelete:
      case CommandKind::PresetRecall:
        break;
    }
    return [this] { return console_.TxStart(); };
  }

  CommandResult Result(CommandStatus status, std::string message) const {
    return CommandResult{status, std::move(message), State()};
  }

  LineOwnerOptions options_;
  PollLog log_;
  Console console_;
  LineListener& listener_;
  std::thread thread_;
  std::thread deadlines_;

  // The queue, the commands not yet answered, the stop, whether the line is
  // down, and the tickets' fields.
  std::mutex mutex_;
  std::condition_variable wake_;          // the worker: a command or a stop
  std::condition_variable deadlineWake_;  // the deadline thread
  std::deque<TicketPtr> queue_;           // not yet taken by the worker
  std::deque<TicketPtr> open_;            // not yet answered, oldest first
  bool stopping_ = false;
  bool deadlinesEnd_ = false;
  bool down_ = true;
  std::string downMessage_;
  std::int64_t lastSilentMs_ = -1;     // when an exchange last ended without a reply
  std::int64_t exchangeSinceMs_ = -1;  // when the exchange on the line began; -1: none

  std::recursive_mutex changeMutex_;  // held while a change is made and told
  std::mutex namesMutex_;             // one names change at a time
  mutable std::mutex stateMutex_;  // the state and the traffic kept
  SwitcherState state_;
  std::deque<ServiceTraffic> traffic_;
  std::uint64_t trafficCount_ = 0;

  // The worker's own.
  std::string client_ = kOpenClient;
  std::string lineName_;  // "/dev/ttyS0 (COM1)"
  std::string message_;   // the last exchange's message, or why none was made
  std::int64_t lastExchangeMs_ = 0;
  bool pollDue_ = false;
  bool exchangeFailed_ = false;  // since the poll began
  bool readingAll_ = false;
  bool rereadDue_ = false;  // the line answers again: everything is to be read
  // The sets the switcher acknowledged whose read-back is still to come,
  // in their order; what they changed; when the first was acknowledged.
  std::vector<TicketPtr> unconfirmed_;
  ReadBack unconfirmedReads_;
  std::int64_t unconfirmedSinceMs_ = 0;
  std::uint32_t backOffMs_ = kFirstBackOffMs;  // before the next reopening
};

LineOwner::LineOwner(LineOwnerOptions options, SerialPlatform& platform, LineListener& listener)
    : worker_(std::make_unique<Worker>(std::move(options), platform, listener)) {}

LineOwner::~LineOwner() { Stop(); }

void LineOwner::Start() { worker_->Start(); }
void LineOwner::Stop() { worker_->Stop(); }

void LineOwner::Submit(Command command, std::function<void(const CommandResult&)> done) {
  worker_->Submit(std::move(command), std::move(done));
}

SwitcherState LineOwner::State() const { return worker_->State(); }

const std::string& LineOwner::UniqueId() const { return worker_->UniqueId(); }

std::vector<ServiceTraffic> LineOwner::TrafficSince(std::uint64_t since, std::size_t most) const {
  return worker_->TrafficSince(since, most);
}

std::vector<ServiceTraffic> LineOwner::TrafficNewest(std::size_t most) const { return worker_->TrafficNewest(most); }
