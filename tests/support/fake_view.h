// A console view without widgets: edits and lists as plain values, every
// message recorded, timers and enabling tracked.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/console_view.h"

class FakeView : public ConsoleView {
 public:
  std::string edits[4] = {"0", "0", "0", "0"};  // PGM, PST, Aux1, Aux2
  int lists[7] = {0, 0, 0, 0, 0, 0, 0};
  int comSelection = 0;
  std::vector<std::string> messages;
  std::map<int, bool> enabled;
  std::map<unsigned, unsigned> timers;  // running timers and their periods
  std::vector<std::string> timerCalls;
  int focused = -1;
  // Runs while a message is "open", as timer events may.
  std::function<void(const std::string&)> whileMessageOpen;

  std::string& Edit(ChannelEdit e) { return edits[static_cast<int>(e)]; }
  int& List(NoYesList l) { return lists[static_cast<int>(l)]; }

  std::string ChannelEditText(ChannelEdit e) override { return Edit(e); }
  void SetChannelEditText(ChannelEdit e, const std::string& text) override { Edit(e) = text; }
  void FocusChannelEdit(ChannelEdit e) override { focused = static_cast<int>(e); }
  int ListSelection(NoYesList l) override { return List(l); }
  void SelectListEntry(NoYesList l, int index) override { List(l) = index; }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (whileMessageOpen) whileMessageOpen(text);
  }
  void EnableControl(int id, bool enable) override { enabled[id] = enable; }
  void SetTimer(unsigned id, unsigned ms) override {
    timers[id] = ms;
    timerCalls.push_back("set " + std::to_string(id));
  }
  void KillTimer(unsigned id) override {
    timers.erase(id);
    timerCalls.push_back("kill " + std::to_string(id));
  }
  int ComListSelection() override { return comSelection; }
};
