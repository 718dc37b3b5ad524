/*
 * Relays the console's view calls to the window. Until Hold is called, reads and writes both go
 * through toWindow_; afterwards reads come from a snapshot and writes are handed to post_.
 * Messages go through toWindow_ in either state.
 */
#include "ui/marshalled_view.h"

// Reads the window directly, not through toWindow_, so it must be called where widgets may be
// touched.
void MarshalledView::Hold() {
  for (int i = 0; i < CHANNEL_EDIT_COUNT; ++i) edits_[i] = window_.ChannelEditText(static_cast<ChannelEdit>(i));
  for (int i = 0; i < NO_YES_LIST_COUNT; ++i) lists_[i] = window_.ListSelection(static_cast<NoYesList>(i));
  comList_ = window_.ComListSelection();
  held_ = true;
}

void MarshalledView::Write(std::function<void()> write) {
  if (held_) {
    post_(std::move(write));
  } else {
    toWindow_(write);
  }
}

std::string MarshalledView::ChannelEditText(ChannelEdit edit) {
  if (held_) return edits_[static_cast<int>(edit)];
  std::string text;
  // The lambda fills a local by reference, so toWindow_ must have run it before returning.
  toWindow_([&] { text = window_.ChannelEditText(edit); });
  return text;
}

void MarshalledView::SetChannelEditText(ChannelEdit edit, const std::string& text) {
  // Keeps the snapshot in step, so a later read sees this text even if the posted write has not
  // run yet.
  if (held_) edits_[static_cast<int>(edit)] = text;
  // Text is captured by value because a posted write can outlive the caller's string.
  Write([this, edit, text] { window_.SetChannelEditText(edit, text); });
}

void MarshalledView::FocusChannelEdit(ChannelEdit edit) {
  Write([this, edit] { window_.FocusChannelEdit(edit); });
}

int MarshalledView::ListSelection(NoYesList list) {
  if (held_) return lists_[static_cast<int>(list)];
  int index = NO_SELECTION;
  toWindow_([&] { index = window_.ListSelection(list); });
  return index;
}

void MarshalledView::SelectListEntry(NoYesList list, int index) {
  if (held_) lists_[static_cast<int>(list)] = index;
  Write([this, list, index] { window_.SelectListEntry(list, index); });
}

void MarshalledView::ShowMessage(const std::string& text) {
  toWindow_([&] { window_.ShowMessage(text); });
}

void MarshalledView::EnableControl(int id, bool enable) {
  Write([this, id, enable] { window_.EnableControl(id, enable); });
}

void MarshalledView::SetTimer(unsigned id, unsigned periodMs) {
  Write([this, id, periodMs] { window_.SetTimer(id, periodMs); });
}

void MarshalledView::KillTimer(unsigned id) {
  Write([this, id] { window_.KillTimer(id); });
}

int MarshalledView::ComListSelection() {
  if (held_) return comList_;
  int index = NO_SELECTION;
  toWindow_([&] { index = window_.ComListSelection(); });
  return index;
}

void MarshalledView::InWindow(std::function<void()> change) {
  Write(std::move(change));  // the window's own InWindow would only run it
}
