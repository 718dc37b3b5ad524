/*
 * Answers request frames for a simulated switcher out of one shared SwitcherState. Answer checks
 * that a frame is intact, takes the lock, cuts off the four leading bytes and the checksum, and
 * hands the body to AnswerSet or AnswerGet by the type byte. Crosspoint and lock sets are tried on
 * a copy that is stored once the whole body is accepted. Both helpers rely on Answer for the lock
 * and for a body of at least one byte.
 */
#include "sim/switcher.h"

#include "protocol/requests.h"
#include "sim/panel_command.h"

namespace {

// Indexed by slot, in the order of SwitcherState::source. AnswerGet also ORs these codes into the
// lock mask, so they have to be separate bits.
constexpr std::uint8_t kDestCodes[4] = {DEST_PGM, DEST_PST, DEST_AUX1, DEST_AUX2};
constexpr std::size_t kSetEntrySize = 5;

const Bytes kAck = {ACK_BYTE};
const Bytes kNak = {NAK_BYTE};

// Six bytes is the least frame with a one-byte body, which lets AnswerSet read body[0] unchecked.
// For 02 84 01 82 02 01 F6 the size is (0x84 & 0x7F) + 3 = 7, and 0x84 is 0x82 + 2.
bool IntactFrame(const Bytes& f) {
  if (f.size() < 6 || f[0] != STX) return false;
  if (static_cast<std::size_t>(f[1] & 0x7F) + 3 != f.size()) return false;
  if (f[1] != static_cast<std::uint8_t>(f[3] + 2)) return false;
  return f.back() == FrameChecksum(f.data() + 1, f.size() - 2);
}

}  // namespace

void Switcher::ApplyPanel(const PanelCommand& command) {
  const std::lock_guard<std::mutex> hold(mutex_);
  ApplyPanelCommand(command, state_);
}

SwitcherState Switcher::State() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return state_;
}

Bytes Switcher::Answer(const Bytes& frame, Sets sets) {
  if (!IntactFrame(frame)) return kNak;
  const std::lock_guard<std::mutex> hold(mutex_);
  const Bytes body(frame.begin() + 4, frame.end() - 1);
  switch (frame[2]) {
    case TYPE_SET: {
      if (sets == Sets::Refuse) return kNak;
      if (sets == Sets::Apply) return AnswerSet(body);
      // Accepted as this switcher would, then forgotten.
      const SwitcherState kept = state_;
      // The lock is still held, so State() cannot see the trial change; a set that AnswerSet
      // refuses still gets NAK.
      Bytes answer = AnswerSet(body);
      state_ = kept;
      return answer;
    }
    case TYPE_GET: return AnswerGet(body);
    default: return kNak;
  }
}

Bytes Switcher::AnswerSet(const Bytes& body) {
  // One or more crosspoint commands (Set, TAKE, TAKE ALL): all or nothing.
  if (body[0] == CMD_CROSSPOINT) {
    if (body.size() % kSetEntrySize != 0) return kNak;
    SwitcherState next = state_;
    for (std::size_t i = 0; i < body.size(); i += kSetEntrySize) {
      const int slot = DestinationSlot(body[i + 2]);
      const std::uint8_t source = body[i + 3];
      // One bad entry refuses the whole body. When a destination comes twice, the later source
      // wins.
      if (body[i] != CMD_CROSSPOINT || slot < 0 || !ValidChannel(source) ||
          state_.locked[slot]) {
        return kNak;
      }
      next.source[slot] = source;
    }
    state_ = next;
    return kAck;
  }
  if (body == Bytes{CMD_TX_START, 0x01}) return kAck;
  if (body.size() == 1 && (body[0] == CMD_BYPASS_ON || body[0] == CMD_BYPASS_OFF)) {
    state_.bypass = body[0] == CMD_BYPASS_ON ? 1 : 0;
    return kAck;
  }
  // One or more lock or release commands, each with a destination byte.
  if (body.size() % 2 == 0 && (body[0] == CMD_LOCK || body[0] == CMD_UNLOCK)) {
    SwitcherState next = state_;
    for (std::size_t i = 0; i < body.size(); i += 2) {
      const int slot = DestinationSlot(body[i + 1]);
      // Locks and releases may be mixed in one body.
      if ((body[i] != CMD_LOCK && body[i] != CMD_UNLOCK) || slot < 0) return kNak;
      next.locked[slot] = body[i] == CMD_LOCK;
    }
    state_ = next;
    return kAck;
  }
  return kNak;
}

Bytes Switcher::AnswerGet(const Bytes& body) const {
  if (body.size() == 3 && body[0] == CMD_CROSSPOINT) {
    const std::uint8_t dest = body[2];
    if (dest == DEST_ALL) {
      // The first entry's command byte goes in here and the loop adds the other three: 4 * 5 = 20
      // body bytes.
      Bytes report = {CMD_CROSSPOINT};
      for (int slot = 0; slot < 4; ++slot) {
        if (slot > 0) report.push_back(CMD_CROSSPOINT);
        report.insert(report.end(), {0x00, kDestCodes[slot], state_.source[slot], 0x00});
      }
      return BuildFrame(TYPE_REPLY, report);
    }
    const int slot = DestinationSlot(dest);
    if (slot < 0) return kNak;
    // The destination byte comes back in the form it was asked in.
    return BuildFrame(TYPE_REPLY, {CMD_CROSSPOINT, 0x00, dest, state_.source[slot], 0x00});
  }
  if (body.size() != 1) return kNak;
  switch (body[0]) {
    case CMD_GET_BYPASS:
      return BuildFrame(TYPE_REPLY, {CMD_GET_BYPASS, state_.bypass, state_.bypassSecond});
    case CMD_GET_DEST_LOCKS: {
      std::uint8_t mask = 0;
      for (int slot = 0; slot < 4; ++slot) {
        if (state_.locked[slot]) mask |= kDestCodes[slot];
      }
      return BuildFrame(TYPE_REPLY, {CMD_GET_DEST_LOCKS, mask});
    }
    case CMD_GET_AUX_ATTACH:
      return BuildFrame(TYPE_REPLY, {CMD_GET_AUX_ATTACH, state_.auxAttach[0], state_.auxAttach[1]});
    default:
      return kNak;
  }
}
