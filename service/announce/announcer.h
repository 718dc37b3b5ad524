// DNS-SD announcing of m2100d's ports (announcements.h), chosen by file:
// through avahi-daemon on Linux (announcer_avahi.cpp), nothing on Windows
// (announcer_none.cpp).
//
// Never in the service's way: the work runs on a thread of its own, a
// daemon that is not there (or goes, or comes later) is a note in the
// journal and a try again, and Stop is bounded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "service/announce/announcements.h"

class Announcer {
 public:
  // The services go by `name` (--name), or when it is empty by one made
  // of `line`, the serial line's name, and the host's (ServiceName).
  Announcer(std::string line, std::string name);
  // Stops, as Stop does.
  ~Announcer();
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // Announces `services` too, from now on (the first call starts the
  // announcing; an empty list does nothing). Returns at once: whether the
  // daemon takes them is told in the journal.
  void Add(const std::vector<Announcement>& services);

  // Withdraws what is announced and ends the announcing thread; waits at
  // most two seconds for a daemon that does not answer, then leaves it.
  void Stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};
