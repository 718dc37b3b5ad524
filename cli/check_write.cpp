// The write checks, once a pass: every set, TAKE, TAKE ALL, bypass and lock,
// each read back, and a set on a locked PGM, whose outcome is a finding.
// `known_` follows what the read backs say the switcher holds.
#include <utility>

#include "cli/check_runner.h"
#include "platform/clock.h"

namespace {

// Each pass picks its channels from seeds of its own; the offsets keep a
// pass's three picks apart.
constexpr int kPassSeedStep = 7;
constexpr int kTakeAllSeed = 3;
constexpr int kLockedSetSeed = 11;

ConsoleAsk GetAll() { return ConsoleAsk::Query("get-all", REPLY_LEN_CROSSPOINT_ALL); }
ConsoleAsk GetLocks() { return ConsoleAsk::Query("get-dest-locks", REPLY_LEN_DEST_LOCK); }

}  // namespace

Sources PickChannels(const Sources& current, int seed) {
  Sources picked{};
  for (int d = 0; d < kDestinationCount; ++d) {
    int c = (seed + 5 * d) % CHANNEL_MAX + 1;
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

void CheckRunner::SetAndReadBack(CheckRow& row, const ConsoleAsk& set, const ConsoleAsk& read,
                                 const Verify& verify) {
  const std::int64_t start = MonotonicUs();
  const CheckExchange setEx = RunExchange(set);
  CheckExchange back;
  std::vector<std::string> more;
  if (setEx.accepted) {
    back = RunExchange(read);
    back.readBack = true;
    if (back.decoded) {
      if (const std::string wrong = verify(back.info); !wrong.empty()) more.push_back(wrong);
    }
  } else {
    back.sent = true;  // nothing to read back after a failed set
  }
  Count(row, start, {&setEx, &back}, more);
}

void CheckRunner::SetOnAndOff(CheckRow& row, const std::function<ConsoleAsk(bool on)>& set, const ConsoleAsk& read,
                              const VerifyOnOff& verify) {
  const std::int64_t start = MonotonicUs();
  std::vector<std::string> more;
  // On and its read back, then off and its read back.
  CheckExchange exchanges[4];
  for (int i = 0; i < 2; ++i) {
    const bool on = i == 0;
    CheckExchange& setEx = exchanges[2 * i];
    CheckExchange& back = exchanges[2 * i + 1];
    setEx = RunExchange(set(on));
    if (!setEx.accepted) {
      back.sent = true;  // nothing to read back after a failed set
      continue;
    }
    back = RunExchange(read);
    back.readBack = true;
    if (back.decoded) {
      if (const std::string wrong = verify(back.info, on); !wrong.empty()) more.push_back(wrong);
    }
  }
  Count(row, start, {&exchanges[0], &exchanges[1], &exchanges[2], &exchanges[3]}, more);
}

CheckRunner::Verify CheckRunner::CrosspointsAre(const Sources& want) {
  return [this, want](const ReplyInfo& info) {
    std::string wrong;
    for (int d = 0; d < kDestinationCount; ++d) {
      known_.source[d] = info.data[d];
      if (info.data[d] != want[d]) {
        wrong += std::string(wrong.empty() ? "" : ", ") + kDestinations[d].label + " " +
                 std::to_string(info.data[d]) + " where " + std::to_string(want[d]) + " was due";
      }
    }
    return wrong.empty() ? wrong : "read back " + wrong;
  };
}

CheckRunner::Verify CheckRunner::LocksAre(std::uint8_t mask, std::uint8_t want, const std::string& what) {
  return [this, mask, want, what](const ReplyInfo& info) {
    known_.locks = info.data[0];
    if ((info.data[0] & mask) == want) return std::string();
    return "read back locks " + LockText(info.data[0]) + " after " + what;
  };
}

void CheckRunner::WritePass(int pass) {
  pass_ = pass;
  SetAndReadBack(*writeRows_.cancelAll, ConsoleAsk::CancelAllLocks(), GetLocks(),
                 LocksAre(AllLocks(), 0, "Cancel All Lock"));
  SetEachDestination(pass);
  TakeBuses();
  TakeAllTo(pass);
  BypassOnAndOff();
  LockEachDestination();
  SetAndReadBack(*writeRows_.setAll, ConsoleAsk::SetAllLocks(), GetLocks(),
                 LocksAre(AllLocks(), AllLocks(), "Set All Lock"));
  if (Halted()) return;
  SetOnLockedPgm(pass);
  SetAndReadBack(*writeRows_.cancelAll, ConsoleAsk::CancelAllLocks(), GetLocks(),
                 LocksAre(AllLocks(), 0, "Cancel All Lock"));
}

// Each destination to a channel it is not on, read back by its own query.
void CheckRunner::SetEachDestination(int pass) {
  const Sources channels = PickChannels(known_.source, pass * kPassSeedStep);
  for (int d = 0; d < kDestinationCount && !Halted(); ++d) {
    const std::uint8_t want = channels[d];
    SetAndReadBack(*writeRows_.set[d], ConsoleAsk::SetCrosspoint(d, want), ConsoleAsk::GetOne(d),
                   [this, d, want](const ReplyInfo& info) {
                     known_.source[d] = info.data[d];
                     if (info.data[d] == want) return std::string();
                     return "read back " + std::string(kDestinations[d].label) + " " + std::to_string(info.data[d]) +
                            " where " + std::to_string(want) + " was set";
                   });
  }
}

// TAKE with the edits at the buses' channels: the buses change places.
void CheckRunner::TakeBuses() {
  Sources afterTake = known_.source;
  std::swap(afterTake[kPgm], afterTake[kPst]);
  SetAndReadBack(*writeRows_.take, ConsoleAsk::Take(known_.source[kPgm], known_.source[kPst]), GetAll(),
                 CrosspointsAre(afterTake));
}

void CheckRunner::TakeAllTo(int pass) {
  const Sources all = PickChannels(known_.source, pass * kPassSeedStep + kTakeAllSeed);
  SetAndReadBack(*writeRows_.takeAll, ConsoleAsk::TakeAll(all), GetAll(), CrosspointsAre(all));
}

// Bypass on, then off; one run is both.
void CheckRunner::BypassOnAndOff() {
  SetOnAndOff(*writeRows_.bypass, ConsoleAsk::SetBypass, ConsoleAsk::Query("get-bypass", REPLY_LEN_BYPASS),
              [](const ReplyInfo& info, bool on) {
                const bool isOn = info.data[0] != 0;
                if (isOn == on) return std::string();
                return std::string("read back bypass ") + (isOn ? "on" : "off") + " after bypass " +
                       (on ? "on" : "off");
              });
}

// Each lock set, then cancelled; one run is both.
void CheckRunner::LockEachDestination() {
  for (int d = 0; d < kDestinationCount && !Halted(); ++d) {
    SetOnAndOff(
        *writeRows_.lock[d], [d](bool on) { return ConsoleAsk::SetLock(d, on); }, GetLocks(),
        [this, d](const ReplyInfo& info, bool lock) {
          known_.locks = info.data[0];
          if (((known_.locks & kDestinations[d].mask) != 0) == lock) return std::string();
          return "read back locks " + LockText(known_.locks) + " after " + (lock ? "locking " : "releasing ") +
                 kDestinations[d].label;
        });
  }
}

// A set on a locked destination: what the switcher does is a finding.
void CheckRunner::SetOnLockedPgm(int pass) {
  CheckRow& row = *writeRows_.lockedSet;
  if ((known_.locks & kDestinations[kPgm].mask) == 0) {
    row.skipReason = "PGM could not be locked";
    return;
  }
  const std::int64_t start = MonotonicUs();
  const std::uint8_t before = known_.source[kPgm];
  const std::uint8_t channel = PickChannels(known_.source, pass * kPassSeedStep + kLockedSetSeed)[kPgm];
  CheckExchange set = RunExchange(ConsoleAsk::SetCrosspoint(kPgm, channel));
  CheckExchange back;
  back.sent = true;
  if (set.accepted || set.refused) {
    back = RunExchange(ConsoleAsk::GetOne(kPgm));
    back.readBack = true;
    if (back.decoded) {
      known_.source[kPgm] = back.info.data[kPgm];
      row.Found(std::string(set.refused ? "refused (NAK)" : "accepted (ACK)") + "; PGM " +
                (back.info.data[kPgm] == before ? "unchanged" : "changed"));
    }
    // A refusal is the finding, not a failure.
    if (set.refused) set.problems.clear();
  }
  Count(row, start, {&set, &back});
}
