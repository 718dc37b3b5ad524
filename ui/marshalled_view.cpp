#include "ui/marshalled_view.h"

std::string MarshalledView::ChannelEditText(ChannelEdit edit) {
  std::string text;
  toWindow_([&] { text = window_.ChannelEditText(edit); });
  return text;
}

void MarshalledView::SetChannelEditText(ChannelEdit edit, const std::string& text) {
  toWindow_([&] { window_.SetChannelEditText(edit, text); });
}

void MarshalledView::FocusChannelEdit(ChannelEdit edit) {
  toWindow_([&] { window_.FocusChannelEdit(edit); });
}

int MarshalledView::ListSelection(NoYesList list) {
  int index = NO_SELECTION;
  toWindow_([&] { index = window_.ListSelection(list); });
  return index;
}

void MarshalledView::SelectListEntry(NoYesList list, int index) {
  toWindow_([&] { window_.SelectListEntry(list, index); });
}

void MarshalledView::ShowMessage(const std::string& text) {
  toWindow_([&] { window_.ShowMessage(text); });
}

void MarshalledView::EnableControl(int id, bool enable) {
  toWindow_([&] { window_.EnableControl(id, enable); });
}

void MarshalledView::SetTimer(unsigned id, unsigned periodMs) {
  toWindow_([&] { window_.SetTimer(id, periodMs); });
}

void MarshalledView::KillTimer(unsigned id) {
  toWindow_([&] { window_.KillTimer(id); });
}

int MarshalledView::ComListSelection() {
  int index = NO_SELECTION;
  toWindow_([&] { index = window_.ComListSelection(); });
  return index;
}

void MarshalledView::InWindow(const std::function<void()>& change) {
  toWindow_([&] { window_.InWindow(change); });
}
