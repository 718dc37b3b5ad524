// The dialog procedure of a window object: the object comes with
// WM_INITDIALOG (the dialog's creation parameter), is kept in the dialog's
// DWLP_USER and given its window handle there; from then on every message
// goes to its handler. Messages before WM_INITDIALOG (WM_SETFONT) find no
// object and get the dialog manager's own handling.
#pragma once

#include <windows.h>

// Passed to DialogBoxIndirectParamW or CreateDialogIndirectParamW with the
// object as the parameter. Named from inside the class, the members may be
// private.
template <typename Window, HWND Window::*Hwnd, INT_PTR (Window::*Handler)(UINT, WPARAM, LPARAM)>
INT_PTR CALLBACK DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    reinterpret_cast<Window*>(lParam)->*Hwnd = hwnd;
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return self != nullptr ? (self->*Handler)(message, wParam, lParam) : FALSE;
}
