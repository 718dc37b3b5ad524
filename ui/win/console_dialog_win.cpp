#include "ui/win/console_dialog_win.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "console/com_list.h"
#include "console/controls.h"
#include "console/destinations.h"
#include "console/log_folder.h"
#include "ports/com_name.h"
#include "platform/system_text.h"
#include "platform/win_text.h"
#include "ui/dialog_template.h"
#include "ui/win/dialog_memory_template.h"
#include "ui/win/dialog_procedure.h"
#include "ui/win/resource.h"

namespace {

constexpr UINT kAboutCommand = IDM_ABOUTBOX;  // 0x0010
constexpr UINT kOpenLogFolderCommand = IDM_OPENLOGFOLDER;
constexpr UINT kTrafficCommand = IDM_TRAFFIC;
// The console window, for the keyboard filter (one per thread).
HWND gConsoleWindow = nullptr;
constexpr int kEditTextLimit = 64;
// Posted at the end of the window's initialisation: the ports file's
// warnings then come in a box over the window, not before it.
constexpr UINT kShowPortsFileWarnings = WM_APP + 1;            // the reader takes the first 63 characters
// An exchange that lasts longer than this shows the busy cursor.
constexpr UINT_PTR kBusyCursorTimer = 0x4255;  // no log timer's id
constexpr UINT kBusyCursorDelayMs = 200;
// The window carries this property while an operation runs: UI automation
// that presses one button after another waits for it to go, since a press
// that comes before then does nothing.
constexpr wchar_t kOperatingProperty[] = L"VEK_RT_Com_M2100.Operating";

int EditId(ChannelEdit edit) { return kDestinations[static_cast<int>(edit)].editControl; }
int ListId(NoYesList list) { return kNoYesListControls[static_cast<int>(list)].controlId; }

}  // namespace

std::wstring ApplicationName() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, n);
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name = name.substr(slash + 1);
  const std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name = name.substr(0, dot);
  return name;
}

CVEK_RT_Com_M2100Dlg::CVEK_RT_Com_M2100Dlg(SerialPlatform& platform)
    : pumping_(platform, [this] { return DispatchPending(); }),
      stoppable_(pumping_, [this] { return stopping_; }),
      console_(*this, stoppable_) {
  m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

INT_PTR CVEK_RT_Com_M2100Dlg::DoModal() {
  const std::vector<std::uint8_t> dialog = ConsoleDialogTemplate();
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(dialog.data()),
                                 nullptr,
                                 DialogProcedure<CVEK_RT_Com_M2100Dlg, &CVEK_RT_Com_M2100Dlg::m_hWnd,
                                                 &CVEK_RT_Com_M2100Dlg::Handle>,
                                 reinterpret_cast<LPARAM>(this));
}

INT_PTR CVEK_RT_Com_M2100Dlg::Handle(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      PostMessageW(m_hWnd, kShowPortsFileWarnings, 0, 0);
      return TRUE;
    case kShowPortsFileWarnings: {
      const std::string text = PortsFileWarningText(portsFileWarnings_);
      if (!text.empty()) ShowMessage(text);
      return TRUE;
    }
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_SETCURSOR:
      if (!busyCursor_) return FALSE;
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_SYSCOMMAND:
      // About and the log folder wait for the operation's end; the traffic
      // window, moving, sizing and closing do not.
      if (operating_ && ((wParam & 0xFFF0) == kAboutCommand || (wParam & 0xFFF0) == kOpenLogFolderCommand)) {
        return TRUE;
      }
      if ((wParam & 0xFFF0) == kAboutCommand) {
        ShowAbout();
        return TRUE;
      }
      if ((wParam & 0xFFF0) == kOpenLogFolderCommand) {
        OpenLogFolder();
        return TRUE;
      }
      if ((wParam & 0xFFF0) == kTrafficCommand) {
        ShowTraffic();
        return TRUE;
      }
      return FALSE;  // move, size, close: the system's own handling
    case WM_PAINT:
      return OnPaint() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_TIMER:
      if (wParam == kBusyCursorTimer) {
        ::KillTimer(m_hWnd, kBusyCursorTimer);
        busyCursor_ = operating_;
        POINT at{};
        if (busyCursor_ && GetCursorPos(&at) && WindowFromPoint(at) != nullptr &&
            (WindowFromPoint(at) == m_hWnd || IsChild(m_hWnd, WindowFromPoint(at)))) {
          SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        }
        return TRUE;
      }
      OnLogTimer(static_cast<unsigned>(wParam));
      return TRUE;
    case WM_DESTROY:
      descriptions_.Clear();
      if (keyFilter_ != nullptr) UnhookWindowsHookEx(keyFilter_);
      keyFilter_ = nullptr;
      gConsoleWindow = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void CVEK_RT_Com_M2100Dlg::OnInitDialog() {
  console_.UpdateData(false);  // "0" in the four edits
  if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
    wchar_t about[128] = L"";
    if (LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, 128) > 0) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, kAboutCommand, about);
    }
    AppendMenuW(menu, MF_STRING, kOpenLogFolderCommand, Utf8ToWide(OPEN_LOG_FOLDER_TEXT).c_str());
    AppendMenuW(menu, MF_STRING, kTrafficCommand, Utf8ToWide(std::string(TRAFFIC_TEXT) + "\tCtrl+T").c_str());
  }
  gConsoleWindow = m_hWnd;
  keyFilter_ = SetWindowsHookExW(WH_MSGFILTER, KeyFilter, nullptr, GetCurrentThreadId());
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  for (const auto& d : kDestinations) SendDlgItemMessageW(m_hWnd, d.editControl, EM_LIMITTEXT, kEditTextLimit, 0);
  for (int n = 1; n <= COM_PORT_COUNT; ++n) {
    const std::wstring entry = L"Com" + std::to_wstring(n);
    SendDlgItemMessageW(m_hWnd, IDC_COM_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  }
  SendDlgItemMessageW(m_hWnd, IDC_COM_LIST, CB_SETCURSEL, 0, 0);
  DescribeComList();
  for (const auto& c : kNoYesListControls) {
    SendDlgItemMessageW(m_hWnd, c.controlId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"No"));
    SendDlgItemMessageW(m_hWnd, c.controlId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Yes"));
    SendDlgItemMessageW(m_hWnd, c.controlId, CB_SETCURSEL, 0, 0);
  }
  console_.EnableControls(false);
}

void CVEK_RT_Com_M2100Dlg::OnCommand(int id, int notification) {
  switch (id) {
    case IDOK:
      // Enter outside a push button: read the edits; close only when all
      // four hold numbers. Not while the operation may be using them.
      if (!operating_ && console_.UpdateData(true)) EndDialog(m_hWnd, IDOK);
      return;
    case IDCANCEL:
      // Closing during an operation: its exchange ends at the next port
      // call, without its message; the dialog's loop ends, and the dialog
      // goes, once the operation has returned to it.
      if (operating_) stopping_ = true;
      EndDialog(m_hWnd, IDCANCEL);
      return;
    case IDC_COM_LIST:
      if (notification == CBN_SELCHANGE) UpdateComListTip();
      return;
    default:
      if (notification == BN_CLICKED && FindControlOperation(id) != nullptr) RunOperation(id);
  }
}

void CVEK_RT_Com_M2100Dlg::RunOperation(int controlId) {
  // A press that reaches a button while an operation runs (BM_CLICK from
  // UI automation, a message box's own loop, the messages pumped during a
  // wait) starts nothing.
  if (operating_) return;
  operating_ = true;
  SetPropW(m_hWnd, kOperatingProperty, reinterpret_cast<HANDLE>(1));
  ::SetTimer(m_hWnd, kBusyCursorTimer, kBusyCursorDelayMs, nullptr);
  pumping_.OperationStarts();
  console_.Press(controlId);
  ::KillTimer(m_hWnd, kBusyCursorTimer);
  operating_ = false;
  if (busyCursor_) {
    busyCursor_ = false;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
  if (quit_) {
    quit_ = false;
    PostQuitMessage(static_cast<int>(quitCode_));
  }
  RemovePropW(m_hWnd, kOperatingProperty);
  // The log steps that came due meanwhile, each once.
  std::vector<unsigned> due;
  due.swap(dueTimers_);
  for (unsigned id : due) console_.OnTimer(id);
}

bool CVEK_RT_Com_M2100Dlg::DispatchPending() {
  // Only an operation's waits pump, never inside one another. A WM_QUIT is
  // kept for the loop it was meant for; the program is ending, so the
  // exchange ends as on a close.
  if (!operating_ || dispatching_) return !stopping_;
  dispatching_ = true;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit_ = true;
      quitCode_ = message.wParam;
      stopping_ = true;
      continue;
    }
    if (IsInputToThisWindow(message)) continue;
    if (IsDialogMessageW(m_hWnd, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  dispatching_ = false;
  return !stopping_;
}

bool CVEK_RT_Com_M2100Dlg::IsInputToThisWindow(const MSG& message) const {
  // Alt+F4 and Alt+Space (the system menu) still reach the window, so that
  // it can be closed; other system keys (Alt+Down opens a list) do not.
  const bool systemKey = message.message == WM_SYSKEYDOWN || message.message == WM_SYSKEYUP ||
                         message.message == WM_SYSCHAR;
  const bool closingKey = systemKey && (message.wParam == VK_F4 || message.wParam == VK_SPACE ||
                                        message.wParam == ' ');
  const bool keyOrClick = (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST && !closingKey) ||
                          (message.message >= WM_IME_STARTCOMPOSITION && message.message <= WM_IME_KEYLAST) ||
                          message.message == WM_IME_CHAR || message.message == WM_IME_COMPOSITION ||
                          (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST &&
                           message.message != WM_MOUSEMOVE);
  if (!keyOrClick || message.hwnd == nullptr) return false;
  // The caption's buttons (non-client clicks) still close the window; a
  // message box or the traffic window takes its input; a combo box's
  // drop-down list is a window of its own, but the window's input all the same.
  if (message.hwnd == m_hWnd || IsChild(m_hWnd, message.hwnd)) return true;
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (GetComboBoxInfo(child, &info) && info.hwndList == message.hwnd) return true;
  }
  return false;
}

void CVEK_RT_Com_M2100Dlg::OnLogTimer(unsigned id) {
  // While a message is open the console is still: the step runs now, as it
  // always did. In the middle of an exchange it waits for the end.
  if (operating_ && !inMessage_) {
    if (std::find(dueTimers_.begin(), dueTimers_.end(), id) == dueTimers_.end()) dueTimers_.push_back(id);
    return;
  }
  console_.OnTimer(id);
}

bool CVEK_RT_Com_M2100Dlg::OnPaint() {
  if (!IsIconic(m_hWnd)) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int width = GetSystemMetrics(SM_CXICON);
  const int height = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(m_hWnd, &client);
  DrawIcon(dc, (client.right - client.left - width + 1) / 2, (client.bottom - client.top - height + 1) / 2, m_hIcon);
  EndPaint(m_hWnd, &paint);
  return true;
}

namespace {

// The COM list's own windows: its text field and its drop-down list.
COMBOBOXINFO ComListInfo(HWND dialog) {
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  GetComboBoxInfo(GetDlgItem(dialog, IDC_COM_LIST), &parts);
  return parts;
}

// The COM list and its text field: the tip shows over either.
std::vector<HWND> ComListParts(HWND dialog) {
  std::vector<HWND> found = {GetDlgItem(dialog, IDC_COM_LIST)};
  if (HWND field = ComListInfo(dialog).hwndItem) found.push_back(field);
  return found;
}

void SendToolMessage(HWND tip, UINT message, HWND dialog, HWND part, UINT flags, wchar_t* text) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = flags;
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(part);
  tool.lpszText = text;
  SendMessageW(tip, message, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace

void CVEK_RT_Com_M2100Dlg::DescribeComList() {
  if (HWND entries = ComListInfo(m_hWnd).hwndList) {
    for (int n = 1; n <= COM_PORT_COUNT; ++n) {
      descriptions_.Set(entries, static_cast<DWORD>(n), Utf8ToWide(ComEntryDescription(n)));
    }
  }
  comTip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
  if (comTip_ == nullptr) return;
  wchar_t none[] = L"";
  for (HWND part : ComListParts(m_hWnd)) {
    SendToolMessage(comTip_, TTM_ADDTOOLW, m_hWnd, part, TTF_IDISHWND | TTF_SUBCLASS, none);
  }
  UpdateComListTip();
}

void CVEK_RT_Com_M2100Dlg::UpdateComListTip() {
  const int index = ComListSelection();
  comTipText_ = index >= 0 ? Utf8ToWide(ComEntryDescription(index + 1)) : std::wstring();
  descriptions_.Set(GetDlgItem(m_hWnd, IDC_COM_LIST), CHILDID_SELF, comTipText_);
  if (comTip_ == nullptr) return;
  for (HWND part : ComListParts(m_hWnd)) {
    SendToolMessage(comTip_, TTM_UPDATETIPTEXTW, m_hWnd, part, TTF_IDISHWND, comTipText_.data());
  }
}

void CVEK_RT_Com_M2100Dlg::ShowAbout() {
  const std::vector<std::uint8_t> about = AboutDialogTemplate();
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(about.data()), m_hWnd,
                          [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
                            if (message == WM_INITDIALOG) return TRUE;
                            if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
                              EndDialog(hwnd, LOWORD(wParam));
                              return TRUE;
                            }
                            return FALSE;
                          },
                          0);
}

void CVEK_RT_Com_M2100Dlg::ShowTraffic() { traffic_.Show(m_hWnd); }

LRESULT CALLBACK CVEK_RT_Com_M2100Dlg::KeyFilter(int code, WPARAM wParam, LPARAM lParam) {
  // The dialog's own message loop takes no accelerators: its keyboard
  // messages pass here first.
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && message->message == WM_KEYDOWN && message->wParam == 'T' &&
      (GetKeyState(VK_CONTROL) & 0x8000) != 0 && gConsoleWindow != nullptr &&
      (message->hwnd == gConsoleWindow || IsChild(gConsoleWindow, message->hwnd))) {
    PostMessageW(gConsoleWindow, WM_SYSCOMMAND, kTrafficCommand, 0);
    return TRUE;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CVEK_RT_Com_M2100Dlg::OpenLogFolder() {
  const std::string folder = console_.LogFolder();
  if (const std::string failure = PrepareLogFolder(folder); !failure.empty()) {
    ShowMessage(failure);
    return;
  }
  const std::wstring wide = Utf8ToWide(folder);
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  const std::wstring path = n > 0 && n < MAX_PATH ? std::wstring(full, n) : wide;
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(m_hWnd, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) ShowMessage(LogFolderFailureText(folder, SystemErrorText(GetLastError())));
}

std::string CVEK_RT_Com_M2100Dlg::ChannelEditText(ChannelEdit edit) {
  wchar_t text[kEditTextLimit] = L"";
  const UINT n = GetDlgItemTextW(m_hWnd, EditId(edit), text, kEditTextLimit);
  return WideToUtf8(std::wstring(text, n));
}

void CVEK_RT_Com_M2100Dlg::SetChannelEditText(ChannelEdit edit, const std::string& text) {
  SetDlgItemTextW(m_hWnd, EditId(edit), Utf8ToWide(text).c_str());
}

void CVEK_RT_Com_M2100Dlg::FocusChannelEdit(ChannelEdit edit) {
  HWND control = GetDlgItem(m_hWnd, EditId(edit));
  SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  SendMessageW(control, EM_SETSEL, 0, -1);
}

int CVEK_RT_Com_M2100Dlg::ListSelection(NoYesList list) {
  return static_cast<int>(SendDlgItemMessageW(m_hWnd, ListId(list), CB_GETCURSEL, 0, 0));
}

void CVEK_RT_Com_M2100Dlg::SelectListEntry(NoYesList list, int index) {
  SendDlgItemMessageW(m_hWnd, ListId(list), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void CVEK_RT_Com_M2100Dlg::ShowMessage(const std::string& text) {
  // A window closing during the operation shows no more of its messages.
  if (stopping_) return;
  // Modal to the window, which the system disables while the box is open;
  // the arrow over the box, and the busy cursor again after a moment.
  // The box's loop would run a pending busy-cursor timer: none while it is open.
  ::KillTimer(m_hWnd, kBusyCursorTimer);
  if (busyCursor_) {
    // Shown until the mouse moves otherwise: a box closed by the keyboard
    // would leave the hourglass over an idle window.
    busyCursor_ = false;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
  const bool outer = inMessage_;
  inMessage_ = true;
  MessageBoxW(m_hWnd, Utf8ToWide(text).c_str(), ApplicationName().c_str(), MB_OK | MB_ICONWARNING);
  inMessage_ = outer;
  if (operating_) ::SetTimer(m_hWnd, kBusyCursorTimer, kBusyCursorDelayMs, nullptr);
}

void CVEK_RT_Com_M2100Dlg::EnableControl(int id, bool enable) { EnableWindow(GetDlgItem(m_hWnd, id), enable); }

void CVEK_RT_Com_M2100Dlg::SetTimer(unsigned id, unsigned periodMs) { ::SetTimer(m_hWnd, id, periodMs, nullptr); }

void CVEK_RT_Com_M2100Dlg::KillTimer(unsigned id) { ::KillTimer(m_hWnd, id); }

int CVEK_RT_Com_M2100Dlg::ComListSelection() {
  return static_cast<int>(SendDlgItemMessageW(m_hWnd, IDC_COM_LIST, CB_GETCURSEL, 0, 0));
}
