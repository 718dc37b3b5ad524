/*
 * Turns line states into journal lines, writing one only where the condition or the reason differs
 * from the pair last told, and builds the text of the start line from the port and the bound
 * addresses.
 */
#include "service/journal_listener.h"

#include "console/port_opening.h"

void JournalListener::OnState(const SwitcherState& state) {
  const std::pair<LineCondition, std::string> now{state.line, state.reason};
  if (!told_ || *told_ != now) {
    told_ = now;
    const std::string line = "m2100d: line " + state.port;
    switch (state.line) {
      case LineCondition::Up:
        write_(JournalPriority::kInfo, line + (wasUp_ ? " back: it answers again" : " up: the switcher answers"));
        // Stays true from the first Up on, so every later one is told as back.
        wasUp_ = true;
        break;
      case LineCondition::NoReply:
        write_(JournalPriority::kWarning, line + " silent: " + state.reason);
        break;
      case LineCondition::Down:
        write_(JournalPriority::kWarning, line + " down: " + state.reason);
        break;
    }
  }
  inner_.OnState(state);
}

std::string StartSummary(const std::string& port, const std::vector<std::string>& bound) {
  std::string text = "m2100d: line " + port;
  if (const auto mapping = PortMapping(port)) text += " (" + *mapping + ")";
  if (bound.empty()) return text + ", serving no address";
  text += ", serving ";
  for (std::size_t i = 0; i < bound.size(); ++i) {
    // Three addresses read as "a, b and c", two as "a and b".
    if (i > 0) text += i + 1 == bound.size() ? " and " : ", ";
    text += bound[i];
  }
  return text;
}
