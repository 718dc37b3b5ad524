// Who holds which of the switcher's locks, as the Videohub port tells each
// client: plain rules, no socket. The switcher keeps the locks; a lock
// taken through this port is the client's (by its address) once the
// switcher reports it locked, and is gone when the switcher reports it
// open, whoever opened it.
//
// As a client at `address` sees output `o` (its letter in VIDEO OUTPUT
// LOCKS):
// - 'L' for a protected output (--videohub-protect), always;
// - 'O' for a lock this address took here;
// - 'L' for any other lock: another address's, or one made by HTTP, the
//   text port, the panel or the switcher's own panel;
// - 'U' when the switcher reports it open.
#pragma once

#include <string>

#include "console/destinations.h"

struct VideohubLockRules {
  bool protect[kDestinationCount] = {false, false, false, false};  // --videohub-protect
  bool forceUnlock = false;                                        // --videohub-force-unlock
};

// What a request asks of the line.
enum class LockAct {
  Nothing,  // changes nothing: the client is sent the output's status again
  Lock,     // lock it on the switcher
  Unlock,   // open it on the switcher
};

struct LockDecision {
  LockAct act = LockAct::Nothing;
  bool forced = false;  // an F that opens another's lock: logged as a forced unlock
};

class VideohubLocks {
 public:
  explicit VideohubLocks(VideohubLockRules rules) : rules_(rules) {}

  // The switcher's lock report, as the state gives it.
  void Seen(const bool locked[kDestinationCount]);

  // 'O', 'L' or 'U'.
  char View(int output, const std::string& address) const;

  // A lock line's letter from `address`: 'O' locks an open output; 'U'
  // opens the address's own lock, also one sent and not yet reported
  // (withdraw its claim then: Unclaim); 'F' opens any lock, only with
  // forceUnlock. Anything else, and any letter for a protected output,
  // changes nothing.
  LockDecision Ask(int output, char letter, const std::string& address) const;

  // A route from `address` may go to the switcher: not protected, and not
  // locked by anyone else. The switcher itself refuses a route to an
  // output it holds locked, the owner's too.
  bool MayRoute(int output, const std::string& address) const;

  // A lock sent for `address`: its own once the switcher reports it.
  void Claim(int output, const std::string& address) { claim_[output] = address; }
  // That lock was answered (the switcher's report after it seen) or taken
  // back: the claim ends.
  void Unclaim(int output, const std::string& address);

 private:
  VideohubLockRules rules_;
  bool locked_[kDestinationCount] = {false, false, false, false};
  std::string owner_[kDestinationCount];
  std::string claim_[kDestinationCount];
};
