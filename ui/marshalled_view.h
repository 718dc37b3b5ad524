// A console view for a console that runs its operations on a worker thread:
// every call is passed to the window's own view through `toWindow`, which
// runs it on the window's thread and returns when it is done (at once when
// called there). The window's widgets are then only ever touched by their
// own thread, and the operation sees the same answers in the same order as
// when it ran on that thread itself. Both windows use it; each brings its
// own way of reaching its thread.
#pragma once

#include <functional>
#include <string>

#include "console/console_view.h"

class MarshalledView : public ConsoleView {
 public:
  using ToWindow = std::function<void(const std::function<void()>&)>;
  MarshalledView(ConsoleView& window, ToWindow toWindow) : window_(window), toWindow_(std::move(toWindow)) {}

  std::string ChannelEditText(ChannelEdit edit) override;
  void SetChannelEditText(ChannelEdit edit, const std::string& text) override;
  void FocusChannelEdit(ChannelEdit edit) override;
  int ListSelection(NoYesList list) override;
  void SelectListEntry(NoYesList list, int index) override;
  void ShowMessage(const std::string& text) override;
  void EnableControl(int id, bool enable) override;
  void SetTimer(unsigned id, unsigned periodMs) override;
  void KillTimer(unsigned id) override;
  int ComListSelection() override;
  void InWindow(const std::function<void()>& change) override;

 private:
  ConsoleView& window_;
  ToWindow toWindow_;
};
