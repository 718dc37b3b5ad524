/*
 * Keeps the timers as deadlines, which DueTimers moves on and NextDeadline only reads.
 */
#include "console/program_view.h"

#include "platform/clock.h"

void ProgramView::SetTimer(unsigned id, unsigned periodMs) {
  // Keeps one entry per id, so KillTimer may stop at its first match.
  KillTimer(id);
  timers_.push_back(Timer{id, periodMs, MonotonicMs() + periodMs});
}

void ProgramView::KillTimer(unsigned id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->id == id) {
      timers_.erase(it);
      return;
    }
  }
}

std::vector<unsigned> ProgramView::DueTimers(std::int64_t nowMs) {
  std::vector<unsigned> due;
  for (Timer& timer : timers_) {
    if (timer.dueMs > nowMs) continue;
    due.push_back(timer.id);
    // Counted from now, so missed periods are skipped: period 100, due 1000, served at 1250, next
    // 1350.
    timer.dueMs = nowMs + timer.periodMs;
  }
  return due;
}

std::int64_t ProgramView::NextDeadline() const {
  std::int64_t next = -1;
  for (const Timer& timer : timers_) {
    if (next < 0 || timer.dueMs < next) next = timer.dueMs;
  }
  return next;
}
