#include "ui/win/modeless_dialog_keys.h"

#include <algorithm>
#include <vector>

namespace {

// The thread's registered dialogs; a hook procedure has no context of its own.
thread_local std::vector<HWND> tDialogs;
// IsDialogMessage calls the filter again for the message it is given.
thread_local bool tInside = false;

}  // namespace

ModelessDialogKeys::~ModelessDialogKeys() {
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  tDialogs.erase(std::remove(tDialogs.begin(), tDialogs.end(), dialog_), tDialogs.end());
}

bool ModelessDialogKeys::Attach(HWND dialog) {
  if (hook_ == nullptr) hook_ = SetWindowsHookExW(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
  if (hook_ == nullptr) return false;
  dialog_ = dialog;
  tDialogs.push_back(dialog);
  return true;
}

LRESULT CALLBACK ModelessDialogKeys::Filter(int code, WPARAM wParam, LPARAM lParam) {
  auto* message = reinterpret_cast<MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && !tInside && message != nullptr && message->hwnd != nullptr) {
    for (HWND dialog : tDialogs) {
      if (message->hwnd != dialog && !IsChild(dialog, message->hwnd)) continue;
      tInside = true;
      const BOOL handled = IsDialogMessageW(dialog, message);
      tInside = false;
      if (handled) return TRUE;  // the modal loop then dispatches it no more
      break;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
