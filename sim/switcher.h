// A switcher as the console sees it over the line: state and the answer to
// each complete request frame. No I/O, no time. The line's server and the
// switcher's own panel (--panel) change it from two threads: each answer and
// each panel change is whole, one after the other.
#pragma once

#include <cstdint>
#include <mutex>

#include "protocol/frame.h"

struct SwitcherState {
  std::uint8_t source[4] = {1, 2, 3, 4};  // PGM, PST, Aux1, Aux2
  std::uint8_t bypass = 0;
  std::uint8_t bypassSecond = 0;           // the report's second state byte
  bool locked[4] = {false, false, false, false};
  std::uint8_t auxAttach[2] = {0, 0};      // Aux1, Aux2
};

struct PanelCommand;

class Switcher {
 public:
  explicit Switcher(const SwitcherState& start = {}) : state_(start) {}

  // What the switcher does with set requests: as a switcher should, or, to
  // show faults, refuse them all, or accept them all and change nothing.
  enum class Sets { Apply, Refuse, AcceptUnapplied };

  // The answer to one complete frame: ACK_BYTE or NAK_BYTE for a set request
  // (a source outside 1 to 18, a locked destination, a bad checksum or an
  // unknown command is refused), a report for a query (NAK_BYTE for a query
  // it cannot answer).
  Bytes Answer(const Bytes& frame, Sets sets = Sets::Apply);

  // A change made at the switcher's own panel: the next answer shows it,
  // one being answered is left as it was.
  void ApplyPanel(const PanelCommand& command);

  SwitcherState State() const;

 private:
  Bytes AnswerSet(const Bytes& body);
  Bytes AnswerGet(const Bytes& body) const;

  mutable std::mutex mutex_;
  SwitcherState state_;
};
