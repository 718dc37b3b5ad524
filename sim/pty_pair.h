// A pseudo-terminal pair for the simulator: it serves the master side, and
// keeps one descriptor of the device side open, in raw mode, so the line
// stays up while consoles come and go.
#pragma once

#include <string>

class PtyPair {
 public:
  PtyPair() = default;
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Empty on success, else what failed.
  std::string Open();
  // Hangs the line up: consoles on the device side see it gone.
  void CloseMaster();
  // Hangs up once the console has taken what was sent (a hangup discards
  // unread input), or after `maxMs` at the most.
  void HangUpWhenDrained(int maxMs);

  // Once the console that took the line exclusively has gone, however it
  // went (closed, killed), clears the exclusive mode it left behind and makes
  // the line raw again, so the next console can open it.
  void ReleaseIfClientGone();

  int Master() const { return master_; }
  const std::string& DevicePath() const { return devicePath_; }

 private:
  int master_ = -1;
  int device_ = -1;
  std::string devicePath_;
};
