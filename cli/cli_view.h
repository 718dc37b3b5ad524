// The console's view for the command line: the edits and lists hold what the
// options said, and every message becomes one line on the output.
#pragma once

#include <ostream>
#include <string>

#include "console/console_view.h"

class CliView : public ConsoleView {
 public:
  explicit CliView(std::ostream& out) : out_(out) {}

  std::string edits[CHANNEL_EDIT_COUNT] = {"0", "0", "0", "0"};  // PGM, PST, Aux1, Aux2
  int lists[NO_YES_LIST_COUNT] = {0, 0, 0, 0, 0, 0, 0};         // "No" at start
  bool refusedEntry = false;  // an edit's text was refused, so the console focused it
  std::string lastMessage;

  std::string ChannelEditText(ChannelEdit e) override { return edits[static_cast<int>(e)]; }
  void SetChannelEditText(ChannelEdit e, const std::string& text) override { edits[static_cast<int>(e)] = text; }
  void FocusChannelEdit(ChannelEdit) override { refusedEntry = true; }
  int ListSelection(NoYesList l) override { return lists[static_cast<int>(l)]; }
  void SelectListEntry(NoYesList l, int index) override { lists[static_cast<int>(l)] = index; }
  void ShowMessage(const std::string& text) override {
    lastMessage = text;
    out_ << text << '\n' << std::flush;
  }
  void EnableControl(int, bool) override {}
  // A run ends long before the first log timer would fire.
  void SetTimer(unsigned, unsigned) override {}
  void KillTimer(unsigned) override {}
  int ComListSelection() override { return 0; }

 private:
  std::ostream& out_;
};
