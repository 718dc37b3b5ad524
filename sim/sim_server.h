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
  enum class End { Stopped, HungUp, LineLost, InputEnded };

  // `trace` may be null. The server does not own `line`.
  SimServer(SimLine& line, Switcher& switcher, const SimOptions& options, std::ostream* trace);

  // Serves until `stopped` says so (Stopped), a hangup fault is due
  // (HungUp: the caller closes the line), the line fails (LineLost), or the
  // other end has sent its last request and every answer still due has been
  // written (InputEnded).
  End Run(const std::function<bool()>& stopped);

  int Requests() const { return requests_; }

  // How long the line has been quiet at `nowUs`: no answer due, and nothing
  // read or written since the run began or for this long; 0 while an answer
  // is due.
  std::int64_t QuietUs(std::int64_t nowUs) const;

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
  // Traces the bytes the assembler skipped since the last call, if any.
  void TraceSkipped();

  SimLine& line_;
  Switcher& switcher_;
  SimOptions options_;
  std::ostream* trace_;
  FrameAssembler assembler_;
  std::deque<Pending> pending_;
  int requests_ = 0;
  std::size_t skippedTraced_ = 0;
  std::function<void()> idle_;
  std::int64_t lastIdleUs_ = 0;
  std::int64_t lastInputUs_ = 0;
  std::int64_t lastActiveUs_ = 0;  // the run's start, or the last byte read or answer written
};

