// What a Videohub client is sent: the device, what changed since it was
// last told, and the device's loss and return.
#include "service/videohub/videohub_view.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the text blocks a Videohub client is sent, by comparing whole strings. `Up` builds a
// switcher state, `View` turns it into the client's view, and `DeviceBlock`, `WholeBlock` or
// `ChangedBlocks` turn that view into text. The change tests keep a `told` view that stands for
// what the client last heard; `ChangedBlocks` compares against it, and `Told` has to be called to
// move it forward.
const VideohubIdentity kIdentity{"studio /dev/ttyUSB0", "0123456789AB"};

// Crosspoints hold sources counted from 1, with 0 for one not yet read, while the blocks count
// inputs from 0. `Up(5, 2, 3, 18)` therefore shows up as routes 4, 1, 2 and 17.
SwitcherState Up(int pgm, int pst, int aux1, int aux2) {
  SwitcherState state;
  state.line = LineCondition::Up;
  const int sources[] = {pgm, pst, aux1, aux2};
  for (int i = 0; i < kDestinationCount; ++i) state.crosspoints[i] = sources[i];
  return state;
}

VideohubView View(const SwitcherState& state) {
  const VideohubLocks locks(VideohubLockRules{});
  VideohubLocks seen = locks;
  // The locks reach the view through `seen`, not through `state` alone, so this has to come before
  // `ViewOf`.
  seen.Seen(state.locks);
  return ViewOf(state, seen, "127.0.0.1");
}

TEST(VideohubView, TheDeviceBlockNamesTheRouter) {
  EXPECT_EQ(DeviceBlock(true, kIdentity),
            "VIDEOHUB DEVICE:\nDevice present: true\nModel name: M2100 Video Switcher (m2100d)\n"
            "Friendly name: studio /dev/ttyUSB0\nUnique ID: 0123456789AB\nVideo inputs: 18\n"
            "Video processing units: 0\nVideo outputs: 4\nVideo monitoring outputs: 0\nSerial ports: 0\n\n");
  EXPECT_EQ(DeviceBlock(false, kIdentity), "VIDEOHUB DEVICE:\nDevice present: false\n\n");
  EXPECT_EQ(PreambleBlock(), "PROTOCOL PREAMBLE:\nVersion: 2.8\n\n");
}

TEST(VideohubView, TheUniqueIdIsTwelveHexDigitsStableForTheLine) {
  const std::string id = VideohubUniqueId("/dev/ttyUSB0");
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  EXPECT_EQ(VideohubUniqueId("/dev/ttyUSB0"), id);
  EXPECT_NE(VideohubUniqueId("/dev/ttyUSB1"), id);
}

TEST(VideohubView, RoutesAreInputsFromZeroAndOnlyChangedLinesAreSent) {
  VideohubView told;
  Told(told, View(Up(1, 2, 3, 4)));
  // Only outputs 0 and 3 differ from what was told: source 5 becomes input 4 and source 18 becomes
  // input 17.
  const std::string changed = ChangedBlocks(told, View(Up(5, 2, 3, 18)), kIdentity);
  EXPECT_EQ(changed, "VIDEO OUTPUT ROUTING:\n0 4\n3 17\n\n");
  // Computing a change does not record it: `told` still holds the first view, so that same view
  // yields no text.
  EXPECT_EQ(ChangedBlocks(told, View(Up(1, 2, 3, 4)), kIdentity), "");
}

TEST(VideohubView, ALockChangeSendsTheLocksBlock) {
  VideohubView told;
  Told(told, View(Up(1, 2, 3, 4)));
  SwitcherState locked = Up(1, 2, 3, 4);
  locked.locks[0] = true;
  EXPECT_EQ(ChangedBlocks(told, View(locked), kIdentity), "VIDEO OUTPUT LOCKS:\n0 L\n\n");
}

// A device that appears is sent whole again but for the preamble: a
// client that heard "Device present: false" may have let go of the rest.
TEST(VideohubView, TheLineLostSaysOnlyNotPresentAndItsReturnSendsEveryBlockAgain) {
  VideohubView told;
  Told(told, View(Up(1, 2, 3, 4)));
  SwitcherState down = Up(1, 2, 3, 4);
  down.line = LineCondition::Down;
  EXPECT_EQ(ChangedBlocks(told, View(down), kIdentity), "VIDEOHUB DEVICE:\nDevice present: false\n\n");
  // Once the loss is recorded, the same down state yields nothing, so a client hears of it once.
  Told(told, View(down));
  EXPECT_EQ(ChangedBlocks(told, View(down), kIdentity), "");
  const std::string back = ChangedBlocks(told, View(Up(1, 9, 3, 4)), kIdentity);
  const VideohubView whole = View(Up(1, 9, 3, 4));
  // Outputs 0, 2 and 3 have the routes told before the loss, yet all four lines are expected. The
  // order of the blocks is checked too, with the device first.
  EXPECT_EQ(back, DeviceBlock(true, kIdentity) + *WholeBlock("INPUT LABELS", whole, kIdentity) +
                      *WholeBlock("OUTPUT LABELS", whole, kIdentity) + "VIDEO OUTPUT LOCKS:\n0 U\n1 U\n2 U\n3 U\n\n" +
                      "VIDEO OUTPUT ROUTING:\n0 0\n1 8\n2 2\n3 3\n\n");
}

TEST(VideohubView, ALineWithoutReplyIsStillPresent) {
  SwitcherState silent = Up(1, 2, 3, 4);
  silent.line = LineCondition::NoReply;
  EXPECT_EQ(View(silent).present, true);
}

TEST(VideohubView, AnUnreadCrosspointIsNotSent) {
  const VideohubView view = View(Up(0, 2, 3, 4));
  // Source 0 becomes route -1, and the block then leaves out output 0's line instead of sending a
  // negative input.
  EXPECT_EQ(view.routes[0], -1);
  EXPECT_EQ(*WholeBlock("VIDEO OUTPUT ROUTING", view, kIdentity), "VIDEO OUTPUT ROUTING:\n1 1\n2 2\n3 3\n\n");
}

struct WholeCase {
  const char* name;
  const char* starts;  // empty: not a block the server sends
};

const WholeCase kWholeCases[] = {
    {"PROTOCOL PREAMBLE", "PROTOCOL PREAMBLE:\nVersion: 2."},
    {"VIDEOHUB DEVICE", "VIDEOHUB DEVICE:\nDevice present: true\n"},
    {"INPUT LABELS", "INPUT LABELS:\n0 Source 1\n1 Source 2\n"},
    {"OUTPUT LABELS", "OUTPUT LABELS:\n0 PGM\n1 PST\n2 Aux 1\n3 Aux 2\n\n"},
    {"VIDEO OUTPUT LOCKS", "VIDEO OUTPUT LOCKS:\n0 U\n1 U\n2 U\n3 U\n\n"},
    {"VIDEO OUTPUT ROUTING", "VIDEO OUTPUT ROUTING:\n0 0\n1 1\n2 2\n3 3\n\n"},
    {"END PRELUDE", ""},
    {"VIDEO INPUT STATUS", ""},
    {"FROB", ""},
};

TEST(VideohubView, ABareHeaderGetsTheWholeBlock) {
  const VideohubView view = View(Up(1, 2, 3, 4));
  for (const WholeCase& c : kWholeCases) {
    const auto whole = WholeBlock(c.name, view, kIdentity);
    // The `std::string` makes this compare text; two `const char*` would compare addresses.
    ASSERT_EQ(whole.has_value(), std::string(c.starts) != "") << c.name;
    if (whole) {
      // `rfind` with position 0 can match only at the very start, so this is a prefix test and
      // long blocks need only their opening lines in the table.
      EXPECT_EQ(whole->rfind(c.starts, 0), 0u) << *whole;
    }
  }
}

}  // namespace
