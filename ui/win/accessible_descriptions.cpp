/*
 * Sets descriptions through the annotation service, created at the first Set, and remembers each
 * window and child described so that Clear can undo them.
 */
#include <initguid.h>  // the annotation service's ids, defined here

#include "ui/win/accessible_descriptions.h"

#include <oleacc.h>

AccessibleDescriptions::~AccessibleDescriptions() {
  // Clear needs the service, so it comes before the release.
  Clear();
  if (services_ != nullptr) services_->Release();
}

bool AccessibleDescriptions::Set(HWND window, DWORD child, const std::wstring& text) {
  if (!tried_) {
    // Creation is tried once; after a failure, later calls return false without another attempt.
    tried_ = true;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&services_)))) {
      services_ = nullptr;
    }
  }
  if (services_ == nullptr || window == nullptr) return false;
  if (FAILED(services_->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), child, PROPID_ACC_DESCRIPTION,
                                       text.c_str()))) {
    return false;
  }
  // Only descriptions that were really set are listed for Clear.
  described_.emplace_back(window, child);
  return true;
}

void AccessibleDescriptions::Clear() {
  if (services_ == nullptr) return;
  MSAAPROPID description = PROPID_ACC_DESCRIPTION;
  for (const auto& [window, child] : described_) {
    services_->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT), child, &description, 1);
  }
  described_.clear();
}
