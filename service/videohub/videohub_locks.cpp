#include "service/videohub/videohub_locks.h"

void VideohubLocks::Seen(const bool locked[kDestinationCount]) {
  for (int o = 0; o < kDestinationCount; ++o) {
    locked_[o] = locked[o];
    if (!locked[o]) {
      owner_[o].clear();
    } else if (owner_[o].empty() && !claim_[o].empty()) {
      owner_[o] = claim_[o];
      claim_[o].clear();
    }
  }
}

char VideohubLocks::View(int output, const std::string& address) const {
  if (rules_.protect[output]) return 'L';
  if (!locked_[output]) return 'U';
  return owner_[output] == address ? 'O' : 'L';
}

LockDecision VideohubLocks::Ask(int output, char letter, const std::string& address) const {
  if (rules_.protect[output]) return {};
  const char view = View(output, address);
  // The address's own lock, sent and not yet reported: a U right after
  // the O must open it, as the line takes the two in their order.
  const bool ownClaim = !locked_[output] && !claim_[output].empty() && claim_[output] == address;
  if (letter == 'O' && view == 'U') return ownClaim ? LockDecision{} : LockDecision{LockAct::Lock, false};
  if (letter == 'U' && (view == 'O' || ownClaim)) return {LockAct::Unlock, false};
  if (letter == 'F' && rules_.forceUnlock && view != 'U') return {LockAct::Unlock, view == 'L'};
  return {};
}

bool VideohubLocks::MayRoute(int output, const std::string& address) const {
  return View(output, address) != 'L';
}

void VideohubLocks::Unclaim(int output, const std::string& address) {
  if (claim_[output] == address) claim_[output].clear();
}
