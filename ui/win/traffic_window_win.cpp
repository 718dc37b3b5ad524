/*
 * Keeps a virtual list in step with the traffic log and fills its cells on request, so the control
 * holds no rows of its own. Show creates the window, and OnInit then sets up the columns and takes
 * in the records already there; later notifications arrive through OnTrafficRecord and
 * OnTrafficChanged, and both lead to Follow. The list knows rows by position while the log numbers
 * its records, and shownFirst_ links the two: row i holds record shownFirst_ + i. Copy and Save
 * read the log itself, not the text on screen.
 */
#include "ui/win/traffic_window_win.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/win_text.h"
#include "protocol/decimal_text.h"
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
// The order here is the column number that Cell switches on: entry 4, Latency ms, is case 4.
// Moving an entry means moving its case too.
constexpr ColumnEntry kColumns[] = {
    {L"Time", 150, LVCFMT_LEFT},         {L"Operation", 110, LVCFMT_LEFT}, {L"Request", 190, LVCFMT_LEFT},
    {L"Reply", 190, LVCFMT_LEFT},        {L"Latency ms", 75, LVCFMT_RIGHT}, {L"Wire ms", 60, LVCFMT_RIGHT},
    {L"Result", 60, LVCFMT_LEFT},        {L"Message", 170, LVCFMT_LEFT},  {L"Meaning", 200, LVCFMT_LEFT},
};

// A negative value leaves the cell blank; zero is still printed.
std::string Number(double value) { return value < 0 ? std::string() : FixedDecimal(value, 1); }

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
  // Leaves the log first, so that no notification reaches a window being destroyed.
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
    // hwnd_ stays null after a failure, so the next Show tries again. Once it is set, this block
    // is skipped and the window is registered with the log a single time.
    if (hwnd_ == nullptr) return;
    traffic_.AddObserver(this);
    keys_.Attach(hwnd_);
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
      // The row is checked against the log because the list may ask for one before Follow has
      // lowered its count. A negative iItem becomes a huge std::size_t and fails the same test.
      if ((info->item.mask & LVIF_TEXT) != 0 && row < traffic_.Records().size()) {
        cell_ = Utf8ToWide(Cell(traffic_.Records()[row], info->item.iSubItem));
        // Cuts the text to the control's buffer, terminator included: with cchTextMax 260, at most
        // 259 characters are shown.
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
  // Set before the first update, so that Follow finds the first record unchanged and simply gives
  // the empty list its row count.
  shownFirst_ = traffic_.Sequence(0);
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
  // With a client height of 400 and a button row of 36 pixels, the list runs from 6 to 358 and the
  // buttons start at 361.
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

void TrafficWindowWin::Follow() {
  HWND list = List();
  const int shown = ListView_GetItemCount(list);
  const int count = static_cast<int>(traffic_.Records().size());
  const int top = ListView_GetTopIndex(list);
  // Taken before the count changes, since it asks about the view as the user left it. An empty
  // list counts as at the end, so it follows from the first record.
  const bool atEnd = top + ListView_GetCountPerPage(list) >= shown;
  const std::uint64_t first = traffic_.Sequence(0);
  if (first == shownFirst_) {  // rows added at the end, or none
    ListView_SetItemCountEx(list, count, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    if (atEnd && count > 0) ListView_EnsureVisible(list, count - 1, FALSE);
    return;
  }
  // Rows went from the front. The list keeps its selection by row, which
  // would now fall on later records: it is carried over by record.
  std::vector<std::uint64_t> selected;
  for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list, i, LVNI_SELECTED)) {
    // With shownFirst_ 100, selected row 5 is record 105; if the log then starts at 103, that
    // record is selected again at row 2.
    selected.push_back(shownFirst_ + static_cast<std::uint64_t>(i));
  }
  const int focusedRow = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
  // With no focused row, focusedRow is -1 and this sum means nothing, hence the focusedRow >= 0
  // test below.
  const std::uint64_t focused = shownFirst_ + static_cast<std::uint64_t>(focusedRow);
  const std::uint64_t topRecord = shownFirst_ + static_cast<std::uint64_t>(top);
  shownFirst_ = first;
  // Index -1 means every row. The old marks must go before the records' new rows are marked, or
  // both would stay selected.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(list, count, LVSICF_NOSCROLL);
  for (const std::uint64_t record : selected) {
    if (const auto row = traffic_.IndexOf(record)) {
      ListView_SetItemState(list, static_cast<int>(*row), LVIS_SELECTED, LVIS_SELECTED);
    }
  }
  if (const auto row = traffic_.IndexOf(focused); row && focusedRow >= 0) {
    ListView_SetItemState(list, static_cast<int>(*row), LVIS_FOCUSED, LVIS_FOCUSED);
  }
  if (atEnd) {
    if (count > 0) ListView_EnsureVisible(list, count - 1, FALSE);
  } else {
    // When the top record itself is gone, the view goes to the oldest one left.
    const std::optional<std::size_t> row = traffic_.IndexOf(topRecord);
    ScrollToTop(row ? static_cast<int>(*row) : 0);
  }
  InvalidateRect(list, nullptr, FALSE);
}

// The distance is the row difference times the height of row 0: from top row 10 to row 4 at 18
// pixels a row it is -108, which scrolls up. An empty list has no row to measure.
void TrafficWindowWin::ScrollToTop(int row) {
  HWND list = List();
  RECT item{};
  if (ListView_GetItemCount(list) == 0 || !ListView_GetItemRect(list, 0, &item, LVIR_BOUNDS)) return;
  // In report view the list scrolls by whole rows, given in pixels.
  ListView_Scroll(list, 0, (row - ListView_GetTopIndex(list)) * (item.bottom - item.top));
}

void TrafficWindowWin::OnTrafficRecord(const TrafficRecord&) {
  if (hwnd_ != nullptr) Follow();
}

void TrafficWindowWin::OnTrafficChanged() {
  if (hwnd_ == nullptr) return;
  Follow();
  InvalidateRect(List(), nullptr, FALSE);  // the rows that stay, in case a record changed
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
  // One more wchar_t for the terminator, which CF_UNICODETEXT requires.
  const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(memory)) {
      std::memcpy(p, wide.c_str(), bytes);
      GlobalUnlock(memory);
      // On success the system owns the memory and it must not be freed here; only a refusal leaves
      // it ours.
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
  // The dialog must not move the working directory, as log files go there when no folder is given.
  file.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&file)) return;
  const std::string csv = TrafficCsvForSpreadsheet(traffic_);
  bool ok = false;
  if (FILE* out = _wfopen(path, L"wb")) {
    ok = std::fwrite(csv.data(), 1, csv.size(), out) == csv.size();
    // fclose stands first so that it runs even after a short write. It flushes the buffer, so a
    // full disk may show up only here.
    ok = std::fclose(out) == 0 && ok;
  }
  if (!ok) {
    const std::wstring text = L"Cannot save the traffic to " + std::wstring(path);
    MessageBoxW(hwnd_, text.c_str(), L"VEK_RT_Com_M2100", MB_OK | MB_ICONWARNING);
  }
}
