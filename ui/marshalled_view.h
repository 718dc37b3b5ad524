// A console view for a console that runs its operations on a worker thread:
// every call reaches the window's own view on the window's thread. While
// an operation runs (Hold), the edits, lists and COM choice are answered
// from what they held when it started, kept up to date with what the
// operation writes (the window takes no input meanwhile, so nothing else
// changes them), and the writes are posted to the window's thread without
// waiting, as are the changes to the traffic record; a message waits for
// the window.
// Posted writes reach the window in order, before any call that waits. The
// window's widgets are then only ever touched by their own thread, and the
// operation sees the same answers in the same order as when it ran there.
// Both windows use it; each brings its own way of reaching its thread.
#pragma once

#include <functional>
#include <string>

#include "console/console_view.h"

class MarshalledView : public ConsoleView {
 public:
  // Runs the call on the window's thread and returns when it has run (at
  // once when called there).
  using ToWindow = std::function<void(const std::function<void()>&)>;
  // Queues the call for the window's thread, in order; runs it at once when
  // called there.
  using PostToWindow = std::function<void(std::function<void()>)>;
  MarshalledView(ConsoleView& window, ToWindow toWindow, PostToWindow postToWindow)
      : window_(window), toWindow_(std::move(toWindow)), post_(std::move(postToWindow)) {}

  // On the window's thread, as an operation starts and ends.
  void Hold();
  void Release() { held_ = false; }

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
  void InWindow(std::function<void()> change) override;

 private:
  // A write: posted while held, else run and waited for.
  void Write(std::function<void()> write);

  ConsoleView& window_;
  ToWindow toWindow_;
  PostToWindow post_;
  bool held_ = false;
  std::string edits_[CHANNEL_EDIT_COUNT];
  int lists_[NO_YES_LIST_COUNT] = {};
  int comList_ = NO_SELECTION;
};
