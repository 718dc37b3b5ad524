// Who sees which lock letter, and what each request does: the Videohub
// port's lock rules as a table.
#include "service/videohub/videohub_locks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kA = "10.0.0.1";
const std::string kB = "10.0.0.2";

// Aux1 (output 2) in one of these conditions; ClaimedByA: A's lock sent,
// not yet reported.
enum class Held { Open, ByA, ByOther, Protected, ClaimedByA };

// Builds the locks in the asked condition by the same calls the port makes: a claim first, then a
// report. ByA and ByOther get the same report with output 2 locked; only the claim before it makes
// the lock A's.
VideohubLocks LocksWith(Held held, bool force) {
  VideohubLockRules rules;
  rules.forceUnlock = force;
  // Protection comes from the rules and not from a report: locked stays false for it below, yet
  // both clients are to see the output as locked.
  rules.protect[2] = held == Held::Protected;
  VideohubLocks locks(rules);
  bool locked[kDestinationCount] = {false, false, held == Held::ByA || held == Held::ByOther, false};
  // Has to come before Seen, which turns a claim into ownership when the report shows the lock.
  // For ClaimedByA the report still shows the output open, so the claim stays waiting.
  if (held == Held::ByA || held == Held::ClaimedByA) locks.Claim(2, kA);
  locks.Seen(locked);
  return locks;
}

// The letter each of two clients must see for output 2 in one condition: U open, O its own lock, L
// locked against it.
struct ViewCase {
  Held held;
  char ofA;
  char ofB;
};

const ViewCase kViewCases[] = {
    {Held::Open, 'U', 'U'},
    {Held::ByA, 'O', 'L'},
    {Held::ByOther, 'L', 'L'},  // locked by HTTP, the text port or a panel
    {Held::Protected, 'L', 'L'},
    {Held::ClaimedByA, 'U', 'U'},  // what the switcher reports, until it reports the lock
};

TEST(VideohubLocks, EachClientSeesItsOwnLockAsOAndOthersAsL) {
  for (const ViewCase& c : kViewCases) {
    const VideohubLocks locks = LocksWith(c.held, false);
    EXPECT_EQ(locks.View(2, kA), c.ofA) << static_cast<int>(c.held);
    EXPECT_EQ(locks.View(2, kB), c.ofB) << static_cast<int>(c.held);
    // Output 0 was neither locked nor protected, so what is done to output 2 must not show on it.
    EXPECT_EQ(locks.View(0, kA), 'U');
    // Routing goes by the letter: a client may route an open output and one it locked itself, but
    // not one it sees as L.
    EXPECT_EQ(locks.MayRoute(2, kA), c.ofA != 'L');
  }
}

// A's request for output 2 in one condition, and the decision expected.
struct AskCase {
  const char* name;
  Held held;
  bool force;
  char letter;  // from A
  LockAct act;
  // True only when the unlock opens a lock that is not the asker's. F on its own lock still
  // unlocks, but as a plain U would.
  bool forced;
};

// A request that cannot be granted gives Nothing rather than an error. F needs the force option,
// and even with it leaves a protected output alone. A waiting claim already counts as A's for
// requests, so U right after O unlocks and a second O does nothing, though the view still says U.
const AskCase kAskCases[] = {
    {"O on an open output locks", Held::Open, false, 'O', LockAct::Lock, false},
    {"O on its own lock changes nothing", Held::ByA, false, 'O', LockAct::Nothing, false},
    {"O on another's lock changes nothing", Held::ByOther, false, 'O', LockAct::Nothing, false},
    {"U on its own lock unlocks", Held::ByA, false, 'U', LockAct::Unlock, false},
    {"U on another's lock changes nothing", Held::ByOther, false, 'U', LockAct::Nothing, false},
    {"U on an open output changes nothing", Held::Open, false, 'U', LockAct::Nothing, false},
    {"F without the option changes nothing", Held::ByOther, false, 'F', LockAct::Nothing, false},
    {"F with the option opens another's lock, forced", Held::ByOther, true, 'F', LockAct::Unlock, true},
    {"F with the option on its own lock is a plain unlock", Held::ByA, true, 'F', LockAct::Unlock, false},
    {"F on an open output changes nothing", Held::Open, true, 'F', LockAct::Nothing, false},
    {"O on a protected output changes nothing", Held::Protected, true, 'O', LockAct::Nothing, false},
    {"F on a protected output changes nothing", Held::Protected, true, 'F', LockAct::Nothing, false},
    {"another letter changes nothing", Held::Open, true, 'L', LockAct::Nothing, false},
    {"U right after its own O unlocks", Held::ClaimedByA, false, 'U', LockAct::Unlock, false},
    {"O again before the report changes nothing", Held::ClaimedByA, false, 'O', LockAct::Nothing, false},
};

TEST(VideohubLocks, RequestsFollowTheLockRules) {
  for (const AskCase& c : kAskCases) {
    // Each row gets its own locks, so no request sees what an earlier one left behind.
    const LockDecision decision = LocksWith(c.held, c.force).Ask(2, c.letter, kA);
    EXPECT_EQ(decision.act, c.act) << c.name;
    EXPECT_EQ(decision.forced, c.forced) << c.name;
  }
}

// Follows one claim through four reports: still open, locked, open, locked again. A owns the lock
// only during the second.
TEST(VideohubLocks, ALockIsOwnedOnlyOnceTheSwitcherReportsItAndEndsWhenItOpens) {
  VideohubLocks locks(VideohubLockRules{});
  bool locked[kDestinationCount] = {false, false, false, false};
  locks.Claim(1, kA);
  // The claim must outlive this report; were it dropped here, the next one would show A's own lock
  // as L.
  locks.Seen(locked);  // a report from before the lock went
  EXPECT_EQ(locks.View(1, kA), 'U');
  locked[1] = true;
  locks.Seen(locked);
  EXPECT_EQ(locks.View(1, kA), 'O');
  EXPECT_EQ(locks.View(1, kB), 'L');
  locked[1] = false;  // opened by HTTP
  // A report of an open output ends the ownership. Without that, the lock that follows would be
  // taken for A's, and A could open it.
  locks.Seen(locked);
  locked[1] = true;   // and locked by HTTP again: nobody's here
  locks.Seen(locked);
  EXPECT_EQ(locks.View(1, kA), 'L');
}

TEST(VideohubLocks, AnUnlockRightAfterItsLockLeavesNoOwnerBehind) {
  VideohubLocks locks(VideohubLockRules{});
  locks.Claim(3, kA);
  ASSERT_EQ(locks.Ask(3, 'U', kA).act, LockAct::Unlock);
  // Ask only decides and leaves the claim in place, so the caller takes it back. A claim left here
  // would survive the open report and make the next lock A's.
  locks.Unclaim(3, kA);
  bool locked[kDestinationCount] = {false, false, false, false};  // the run's report: open again
  locks.Seen(locked);
  locked[3] = true;  // then locked by HTTP: nobody's here
  locks.Seen(locked);
  EXPECT_EQ(locks.View(3, kA), 'L');
  EXPECT_EQ(locks.Ask(3, 'U', kA).act, LockAct::Nothing);
}

// Here no report comes between the claim and the lock made some other way, so Unclaim alone must
// keep A from becoming its owner.
TEST(VideohubLocks, AClaimWhoseLockFailedGivesNoOwner) {
  VideohubLocks locks(VideohubLockRules{});
  locks.Claim(3, kA);
  locks.Unclaim(3, kA);
  bool locked[kDestinationCount] = {false, false, false, true};  // then locked some other way
  locks.Seen(locked);
  EXPECT_EQ(locks.View(3, kA), 'L');
}

}  // namespace
