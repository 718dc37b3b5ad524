#include "service/videohub/videohub_session.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "service/core/journal.h"
#include "service/server/line_submit.h"
#include "service/videohub/videohub_requests.h"

namespace {

// Route and lock lines one client may have waiting for the line: a burst
// of a panel's (16 routes) and more fits; a block that would go past it
// is refused whole.
constexpr int kMostWaitingLines = 64;

const std::string kAck = WriteVideohubBlock("ACK", {});
const std::string kNak = WriteVideohubBlock("NAK", {});

// An input's number: decimal digits, below 18.
bool ReadInput(const std::string& text, int& input) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  input = std::stoi(text);
  return input < kVideohubInputs;
}

std::string PeerAddress(const tcp::socket& socket) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  return ec ? std::string() : peer.address().to_string();
}

}  // namespace

void VideohubShared::Seen(const SwitcherState& seen) {
  state = seen;
  locks.Seen(seen.locks);
  // A session may be dropped as it is told (its queue over the limit).
  const std::vector<VideohubSession*> now(sessions.begin(), sessions.end());
  for (VideohubSession* session : now) {
    if (sessions.count(session) != 0) session->Show();
  }
}

VideohubSession::VideohubSession(tcp::socket&& socket, std::shared_ptr<VideohubShared> shared, ClientPlaces::Id id)
    : socket_(std::move(socket)), shared_(std::move(shared)), host_(shared_->host), slot_(host_, id, *this),
      client_(ClientName(socket_, "videohub")), address_(PeerAddress(socket_)),
      writer_(socket_, host_.options.clientQueueBytes, [this] { Drop(); }) {}

VideohubSession::~VideohubSession() {
  shared_->sessions.erase(this);
  gone_->store(true);
}

// A router's client listens for as long as it stays: a subscriber, never
// idle (the system's keep-alive finds one that is gone).
void VideohubSession::Run() {
  if (!slot_.Set(Standing::Listening)) return Drop();
  shared_->sessions.insert(this);
  Show();
  DoRead();
}

void VideohubSession::TakeLeave() {
  if (dropped_ || leaving_) return;
  leaving_ = true;
  Send(DeviceBlock(false, shared_->options.identity));
  writer_.HangUpAfterWrite();
}

void VideohubSession::Show() {
  if (dropped_ || leaving_) return;
  const VideohubView now = ViewOf(shared_->state, shared_->locks, address_);
  std::string text = told_.present.has_value() ? std::string() : PreambleBlock();
  text += ChangedBlocks(told_, now, shared_->options.identity);
  // The end of the first dump of a device that is there.
  if (!preludeEnded_ && now.present.value_or(false)) {
    text += WriteVideohubBlock("END PRELUDE", {});
    preludeEnded_ = true;
  }
  Told(told_, now);
  if (!text.empty()) Send(std::move(text));
}

void VideohubSession::DoRead() {
  socket_.async_read_some(net::buffer(input_), [self = shared_from_this()](boost::system::error_code ec,
                                                                           std::size_t n) { self->OnRead(ec, n); });
}

void VideohubSession::OnRead(boost::system::error_code ec, std::size_t n) {
  if (ec == net::error::eof && !dropped_) {
    inputEnded_ = true;
    return EndOnceAnswered();
  }
  if (ec || dropped_) return Drop();
  // Taking leave: what the client sends now is not taken on.
  if (leaving_) return;
  std::vector<VideohubBlock> blocks;
  reader_.Feed(std::string_view(input_.data(), n), blocks);
  for (const VideohubBlock& block : blocks) {
    if (dropped_) return;
    OnBlock(block);
  }
  if (!dropped_) DoRead();
}

// While the line is down every block is refused: the client was told the
// device is not there.
void VideohubSession::OnBlock(const VideohubBlock& block) {
  const std::string name = VideohubBlockName(block.header);
  const bool down = shared_->state.line == LineCondition::Down;
  if (block.overlong || name.empty() || down || !Request(name, block)) Send(kNak);
}

bool VideohubSession::Request(const std::string& name, const VideohubBlock& block) {
  if (block.lines.empty()) {
    if (name == "PING") {
      Send(kAck);
      return true;
    }
    const auto whole = WholeBlock(name, told_, shared_->options.identity);
    if (!whole) return false;
    Send(kAck + *whole);
    return true;
  }
  if (name == "VIDEO OUTPUT ROUTING") return Routes(block);
  if (name == "VIDEO OUTPUT LOCKS") return Locks(block);
  if (name == "INPUT LABELS" || name == "OUTPUT LABELS") return Labels(block, name == "OUTPUT LABELS");
  // The blocks only a router sends (its ports' status), and blocks not
  // known.
  return false;
}

// One Label command for the whole block: every line taken, or none. A
// change of names is answered at once, on this thread, without the line;
// the state it made reaches every session (this one too) after, from the
// line's events, so the ACK goes before the labels' update.
bool VideohubSession::Labels(const VideohubBlock& block, bool outputs) {
  auto edits = ReadVideohubLabelLines(block.lines, outputs);
  if (!edits) return false;
  Command command;
  command.kind = CommandKind::Label;
  command.labels = std::move(*edits);
  command.client = client_;
  command.gone = gone_;
  // Shared with the answer, so that no answer ever writes to a call that
  // has returned; one not given at once is taken as a refusal.
  auto status = std::make_shared<std::optional<CommandStatus>>();
  host_.line->Submit(std::move(command), [status](const CommandResult& result) { *status = result.status; });
  // Invalid (a name refused), NotSaved (the names file not written): nothing changed.
  if (*status != CommandStatus::Accepted) return false;
  Send(kAck);
  return true;
}

// Every line read before anything is done: a block with one bad line is
// refused whole and changes nothing. Then the lines go to the line in
// their order.
bool VideohubSession::Routes(const VideohubBlock& block) {
  std::vector<std::pair<int, int>> routes;
  for (const std::string& line : block.lines) {
    const auto port = ReadVideohubPortLine(line, kVideohubOutputs);
    int input = 0;
    if (!port || !ReadInput(port->value, input)) return false;
    routes.emplace_back(port->index, input);
  }
  if (waiting_ + static_cast<int>(routes.size()) > kMostWaitingLines) return false;
  Send(kAck);
  for (const auto& [output, input] : routes) {
    if (!shared_->locks.MayRoute(output, address_)) {
      Send(RouteStatus(told_, output));
      continue;
    }
    Command command;
    command.kind = CommandKind::Crosspoint;
    command.dest = output;
    command.channels[output] = input + 1;
    Submit(std::move(command), Pending{Asked::Route, output});
  }
  return true;
}

bool VideohubSession::Locks(const VideohubBlock& block) {
  std::vector<std::pair<int, char>> asked;
  for (const std::string& line : block.lines) {
    const auto port = ReadVideohubPortLine(line, kVideohubOutputs);
    if (!port || port->value.size() != 1 || port->value.find_first_of("OUF") != 0) return false;
    asked.emplace_back(port->index, port->value[0]);
  }
  if (waiting_ + static_cast<int>(asked.size()) > kMostWaitingLines) return false;
  Send(kAck);
  for (const auto& [output, letter] : asked) {
    const LockDecision decision = shared_->locks.Ask(output, letter, address_);
    if (decision.act == LockAct::Nothing) {
      Send(LockStatus(told_, output));
      continue;
    }
    if (decision.forced) {
      WriteJournal(JournalPriority::kWarning, "m2100d: " + client_ + " forced the unlock of " +
                                                  LabelsOf(shared_->state).outputs[output] + " (output " +
                                                  std::to_string(output) + ")");
    }
    if (decision.act == LockAct::Lock) shared_->locks.Claim(output, address_);
    if (decision.act == LockAct::Unlock) shared_->locks.Unclaim(output, address_);
    Command command;
    command.kind = CommandKind::Lock;
    command.dest = output;
    command.on = decision.act == LockAct::Lock;
    Submit(std::move(command), Pending{Asked::Lock, output});
  }
  return true;
}

// What the switcher confirmed reaches every client from the line's events
// (Show); the asking client alone hears of a line that failed.
void VideohubSession::Submit(Command command, Pending pending) {
  command.client = client_;
  command.gone = gone_;
  ++waiting_;
  SubmitToLine(
      host_, std::move(command), shared_from_this(), [](const CommandResult& result) { return result.status; },
      [pending](VideohubSession& self, CommandStatus status) { self.Answered(pending, status); });
}

void VideohubSession::Answered(Pending pending, CommandStatus status) {
  --waiting_;
  // The switcher's report after the lock came before this answer: a lock
  // it made is the address's by now, and one it did not make (refused, or
  // acknowledged and not made) leaves no claim on a lock made later.
  if (pending.asked == Asked::Lock) shared_->locks.Unclaim(pending.output, address_);
  if (status != CommandStatus::Accepted && !dropped_ && !leaving_) {
    Send(pending.asked == Asked::Route ? RouteStatus(told_, pending.output) : LockStatus(told_, pending.output));
  }
  if (inputEnded_) EndOnceAnswered();
}

// The switcher's confirmations of a command reach the I/O thread before
// its answer (the line owner changes the state, then answers): once the
// last answer is in, the client has been sent all it asked for.
void VideohubSession::EndOnceAnswered() {
  if (waiting_ > 0 || dropped_) return;
  writer_.HangUpAfterWrite();
}

void VideohubSession::Send(std::string text) {
  if (dropped_ || text.empty()) return;
  writer_.Send(std::make_shared<const std::string>(std::move(text)), shared_from_this());
}

void VideohubSession::Drop() {
  if (dropped_) return;
  dropped_ = true;
  writer_.Stop();
  gone_->store(true);
  shared_->sessions.erase(this);
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  slot_.Release();
}
