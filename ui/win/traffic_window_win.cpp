#include "ui/win/traffic_window_win.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win_text.h"
#include "protocol/hex_text.h"
#include "ui/win/dialog_memory_template.h"
#include "ui/win/dialog_procedure.h"

namespace {

using namespace traffic_template;

struct ColumnEntry {
  const wchar_t* title;
  int width;  // pixels
  int format;
};
constexpr ColumnEntry kColumns[] = {
    {L"Time", 150, LVCFMT_LEFT},         {L"Operation", 110, LVCFMT_LEFT}, {L"Request", 190, LVCFMT_LEFT},
    {L"Reply", 190, LVCFMT_LEFT},        {L"Latency ms", 75, LVCFMT_RIGHT}, {L"Wire ms", 60, LVCFMT_RIGHT},
    {L"Result", 60, LVCFMT_LEFT},        {L"Message", 170, LVCFMT_LEFT},  {L"Meaning", 200, LVCFMT_LEFT},
};

std::string Number(double value) {
  if (value < 0) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Cell(const TrafficRecord& r, int column) {
  switch (column) {
    case 0: return r.time;
    case 1: return r.operation;
    case 2: return HexString(r.request);
    case 3: return HexString(r.reply);
    case 4: return Number(r.latencyMs);
    case 5: return Number(r.wireMs);
    case 6: return r.failed ? "\xE2\x9C\x97 FAIL" : "ok";  // a mark, not colour alone
    case 7: return r.outcome;
    case 8: return r.meaning;
    default: return {};
  }
}

}  // namespace

TrafficWindowWin::~TrafficWindowWin() {
  traffic_.RemoveObserver(this);
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void TrafficWindowWin::Show(HWND owner) {
  if (hwnd_ == nullptr) {
    const std::vector<std::uint8_t> dialog = TrafficDialogTemplate();
    hwnd_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(dialog.data()),
                                       owner,
                                       DialogProcedure<TrafficWindowWin, &TrafficWindowWin::hwnd_,
                                                       &TrafficWindowWin::Handle>,
                                       reinterpret_cast<LPARAM>(this));
    if (hwnd_ == nullptr) return;
    traffic_.AddObserver(this);
  }
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
}

HWND TrafficWindowWin::List() const { return GetDlgItem(hwnd_, LIST_ID); }

INT_PTR TrafficWindowWin::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInit();
      return TRUE;
    case WM_SIZE:
      Layout();
      return TRUE;
    case WM_CLOSE:
      ShowWindow(hwnd_, SW_HIDE);  // keeps its place, size and rows
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case COPY_ID: Copy(); return TRUE;
        case SAVE_ID: Save(); return TRUE;
        case CLEAR_ID: traffic_.Clear(); return TRUE;
        case IDCANCEL: ShowWindow(hwnd_, SW_HIDE); return TRUE;  // Escape
        default: return FALSE;
      }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom != LIST_ID || header->code != LVN_GETDISPINFOW) return FALSE;
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
      const auto row = static_cast<std::size_t>(info->item.iItem);
      if ((info->item.mask & LVIF_TEXT) != 0 && row < traffic_.Records().size()) {
        cell_ = Utf8ToWide(Cell(traffic_.Records()[row], info->item.iSubItem));
        lstrcpynW(info->item.pszText, cell_.c_str(), info->item.cchTextMax);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void TrafficWindowWin::OnInit() {
  HWND list = List();
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (int i = 0; i < static_cast<int>(sizeof kColumns / sizeof kColumns[0]); ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(kColumns[i].title);
    column.cx = kColumns[i].width;
    column.fmt = kColumns[i].format;
    column.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  CountChanged(true);
  OnTrafficChanged();
}

void TrafficWindowWin::Layout() {
  RECT client;
  GetClientRect(hwnd_, &client);
  RECT button{0, 0, 0, 14 + 4};
  MapDialogRect(hwnd_, &button);
  const int bottom = button.bottom;  // the button row, in pixels
  const int margin = 6;
  MoveWindow(List(), margin, margin, client.right - 2 * margin, client.bottom - bottom - 2 * margin, TRUE);
  const int buttonsTop = client.bottom - bottom - margin / 2;
  for (const unsigned id : {COPY_ID, SAVE_ID, CLEAR_ID, DROPPED_ID}) {
    HWND control = GetDlgItem(hwnd_, id);
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    const int width = id == DROPPED_ID ? client.right - r.left - margin : r.right - r.left;
    MoveWindow(control, r.left, buttonsTop + (id == DROPPED_ID ? 3 : 0), width, r.bottom - r.top, TRUE);
  }
}

void TrafficWindowWin::CountChanged(bool follow) {
  HWND list = List();
  const int count = static_cast<int>(traffic_.Records().size());
  ListView_SetItemCountEx(list, count, LVSICF_NOSCROLL);
  if (follow && count > 0) ListView_EnsureVisible(list, count - 1, FALSE);
  InvalidateRect(list, nullptr, FALSE);
}

void TrafficWindowWin::OnTrafficRecord(const TrafficRecord&) {
  if (hwnd_ == nullptr) return;
  // The newest row stays in view, unless the operator has scrolled away.
  HWND list = List();
  const int shown = ListView_GetItemCount(list);
  const int lastVisible = ListView_GetTopIndex(list) + ListView_GetCountPerPage(list);
  CountChanged(lastVisible >= shown);
}

void TrafficWindowWin::OnTrafficChanged() {
  if (hwnd_ == nullptr) return;
  CountChanged(true);
  const std::size_t dropped = traffic_.Dropped();
  const std::wstring text = dropped == 0 ? L"" : std::to_wstring(dropped) + L" older records dropped";
  SetDlgItemTextW(hwnd_, DROPPED_ID, text.c_str());
}

void TrafficWindowWin::Copy() {
  std::string text;
  HWND list = List();
  for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list, i, LVNI_SELECTED)) {
    if (static_cast<std::size_t>(i) < traffic_.Records().size()) {
      text += TrafficTextRow(traffic_.Records()[static_cast<std::size_t>(i)]) + "\r\n";
    }
  }
  const std::wstring wide = Utf8ToWide(text);
  if (!OpenClipboard(hwnd_)) return;
  EmptyClipboard();
  const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(memory)) {
      std::memcpy(p, wide.c_str(), bytes);
      GlobalUnlock(memory);
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
  }
  CloseClipboard();
}

void TrafficWindowWin::Save() {
  wchar_t path[MAX_PATH] = L"traffic.csv";
  OPENFILENAMEW file{};
  file.lStructSize = sizeof file;
  file.hwndOwner = hwnd_;
  file.lpstrFilter = L"CSV (*.csv)\0*.csv\0All files\0*.*\0";
  file.lpstrFile = path;
  file.nMaxFile = MAX_PATH;
  file.lpstrDefExt = L"csv";
  file.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&file)) return;
  std::string csv = TrafficCsvHeader();
  for (const TrafficRecord& r : traffic_.Records()) csv += TrafficCsvRow(r);
  bool ok = false;
  if (FILE* out = _wfopen(path, L"wb")) {
    ok = std::fwrite(csv.data(), 1, csv.size(), out) == csv.size();
    ok = std::fclose(out) == 0 && ok;
  }
  if (!ok) {
    const std::wstring text = L"Cannot save the traffic to " + std::wstring(path);
    MessageBoxW(hwnd_, text.c_str(), L"VEK_RT_Com_M2100", MB_OK | MB_ICONWARNING);
  }
}
