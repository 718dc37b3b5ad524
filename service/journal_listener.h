// Tells the journal what an administrator looks for: the line as the
// service starts on it, and every change of the line's condition. A
// LineListener around another one: the line owner and the network side
// know nothing of it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/core/journal.h"
#include "service/core/line_owner.h"

using JournalWriter = std::function<void(JournalPriority, const std::string&)>;

class JournalListener : public LineListener {
 public:
  explicit JournalListener(LineListener& inner, JournalWriter write = WriteJournal)
      : inner_(inner), write_(std::move(write)) {}

  // Tells a change of the line's condition or reason, then hands the state on.
  void OnState(const SwitcherState& state) override;
  void OnExchange(const ServiceTraffic& exchange) override { inner_.OnExchange(exchange); }

 private:
  LineListener& inner_;
  JournalWriter write_;
  // The last condition told; nothing before the first.
  std::optional<std::pair<LineCondition, std::string>> told_;
  bool wasUp_ = false;
};

// "m2100d: line COM1 (/dev/ttyUSB0, from the ports file), serving
// http://127.0.0.1:8100 and text://127.0.0.1:8101": the line as given, the
// device it resolved to and where it came from, and the addresses bound.
std::string StartSummary(const std::string& port, const std::vector<std::string>& bound);
