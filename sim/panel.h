// The switcher's own panel, for tests and demonstrations (--panel PATH): a
// named pipe the simulator makes, reads lines of panel_command.h's words
// from, and removes at its end. A person writes to it with
// `echo "PGM 5" > PATH`; the line's exchanges go on untouched, and the next
// answer shows the change. On Windows it is not offered (panel_win.cpp).
#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "sim/switcher.h"

class Panel {
 public:
  Panel() = default;
  // Stops reading (within a tenth of a second) and removes the pipe, as
  // Close does.
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // Makes the pipe at `path` (one left by a simulator that is gone is
  // replaced; anything else there, or a pipe another program reads, stays)
  // and reads it on a thread of its own, changing `switcher`; each line it
  // cannot read is told on `errors` and changes nothing. Empty on success,
  // else what failed.
  std::string Open(const std::string& path, Switcher& switcher, std::ostream& errors);

  // Stops the reading thread and removes the pipe, if it is still the one
  // made here.
  void Close();

 private:
  void Read(Switcher& switcher, std::ostream& errors);

  std::string path_;
  int fd_ = -1;
  unsigned long long device_ = 0, inode_ = 0;  // the pipe made, so another in its place stays
  std::atomic<bool> stop_{false};
  std::thread reader_;
};
