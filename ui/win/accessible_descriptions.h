// Accessible descriptions for parts of the window, through the system's
// annotation service: what a screen reader says about a control or one of
// its items beyond its name.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

struct IAccPropServices;

class AccessibleDescriptions {
 public:
  AccessibleDescriptions() = default;
  ~AccessibleDescriptions();
  AccessibleDescriptions(const AccessibleDescriptions&) = delete;
  AccessibleDescriptions& operator=(const AccessibleDescriptions&) = delete;

  // Describes the window's client object (child 0) or one of its items
  // (child n for the n-th, from 1). False when the system has no annotation
  // service; the window works the same without it.
  bool Set(HWND window, DWORD child, const std::wstring& text);

  // Takes every description away; run while the windows still exist.
  void Clear();

 private:
  IAccPropServices* services_ = nullptr;
  bool tried_ = false;
  std::vector<std::pair<HWND, DWORD>> described_;
};
