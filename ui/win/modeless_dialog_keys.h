// The dialog keys (Tab, Shift+Tab, Escape, Enter, the mnemonics) for a
// modeless dialog beside the console. The console runs in the dialog
// manager's modal loop, which gives them to its own dialog alone; every modal
// loop of the thread (dialog boxes, message boxes) calls the thread's
// message filter hook for each message it takes, and there this passes the
// registered dialog's messages to IsDialogMessage.
#pragma once

#include <windows.h>

class ModelessDialogKeys {
 public:
  ModelessDialogKeys() = default;
  ~ModelessDialogKeys();
  ModelessDialogKeys(const ModelessDialogKeys&) = delete;
  ModelessDialogKeys& operator=(const ModelessDialogKeys&) = delete;

  // Gives `dialog` its keys from now on, on the calling thread; false when
  // the hook could not be set (the dialog then works without them).
  bool Attach(HWND dialog);

 private:
  static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam);

  HWND dialog_ = nullptr;
  HHOOK hook_ = nullptr;
};
