// Serves a switcher on one line (a pseudo-terminal's master side, a TCP
// client, or a port of the serial platform): cuts requests into frames,
// answers them with the line speed and the chosen faults, and optionally
// traces every frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <ostream>

#include "sim/faults.h"
#include "sim/frame_assembler.h"
#include "sim/sim_line.h"
#include "sim/switcher.h"

struct SimOptions {
  std::uint32_t baud = 38400;  // line speed emulated for answers; 0 for none
  Faults faults;
  std::map<Bytes, Bytes> scripted;  // requests answered with given bytes
};

// Adds "REQUEST HEX=ANSWER HEX" to the scripted answers; an error text for
// words it cannot read.
std::optional<std::string> AddScriptedAnswer(SimOptions& options, const std::string& word);

class SimServer {
 public:
  enum class End { Stopped, HungUp, LineLost };

  // `trace` may be null. The server does not own `line`.
  SimServer(SimLine& line, Switcher& switcher, const SimOptions& options, std::ostream* trace);

  // Serves until `stopped` says so (Stopped), a hangup fault is due
  // (HungUp: the caller closes the line), or the line fails (LineLost).
  End Run(const std::function<bool()>& stopped);

  int Requests() const { return requests_; }

  // A task run every few tens of milliseconds while the line is quiet: no
  // answer due and no request for as long.
  void SetIdleTask(std::function<void()> task) { idle_ = std::move(task); }

  // Wire time of `bytes` bytes at the emulated speed, 10 bits a byte.
  std::int64_t WireUs(std::size_t bytes) const;

 private:
  struct Pending {
    std::int64_t dueUs;
    Bytes bytes;
    bool hangUpAfter;
  };

  void Handle(const FrameAssembler::Frame& frame, std::int64_t nowUs);
  bool SendDue(std::int64_t nowUs, bool& hangUp);
  void Trace(const char* direction, const Bytes& bytes);

  SimLine& line_;
  Switcher& switcher_;
  SimOptions options_;
  std::ostream* trace_;
  FrameAssembler assembler_;
  std::deque<Pending> pending_;
  int requests_ = 0;
  std::function<void()> idle_;
  std::int64_t lastIdleUs_ = 0;
  std::int64_t lastInputUs_ = 0;
};

