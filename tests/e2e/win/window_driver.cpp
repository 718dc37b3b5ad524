// Drives the native console window as an operator's tools would, from a
// second program: it starts VEK_RT_Com_M2100.exe (beside this program),
// finds its controls by their template ids, sends them window messages
// (BM_CLICK, WM_SETTEXT, CB_SETCURSEL, WM_SYSCOMMAND), and answers each
// message box, found by its caption. Com1 must lead to a switcher simulator
// at its start state (sources 5, 9, 12, 18).
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/control_ids.h"
#include "platform/win_text.h"
#include "ui/dialog_template.h"

namespace {

constexpr wchar_t kDialogClass[] = L"#32770";
constexpr DWORD kPatienceMs = 15000;
// The console window carries it while an operation runs.
constexpr wchar_t kOperatingProperty[] = L"VEK_RT_Com_M2100.Operating";

std::wstring W(const char* utf8) { return Utf8ToWide(utf8); }

std::wstring TextOf(HWND hwnd) {
  wchar_t text[512] = L"";
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

// Waits, polling, until `found` gives a window.
template <typename Find>
HWND Await(Find found) {
  for (DWORD waited = 0; waited < kPatienceMs; waited += 20) {
    if (HWND hwnd = found()) return hwnd;
    Sleep(20);
  }
  return nullptr;
}

// A visible top-level dialog of the console's process (of any process when
// 0) with this caption.
HWND FindDialog(DWORD process, const std::wstring& caption) {
  struct Search {
    DWORD process;
    const std::wstring* caption;
    HWND found;
  } search{process, &caption, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t cls[64] = L"";
        GetClassNameW(hwnd, cls, 64);
        if ((s->process == 0 || owner == s->process) && IsWindowVisible(hwnd) && std::wstring(cls) == kDialogClass &&
            TextOf(hwnd) == *s->caption) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The texts of a dialog's static children (a message box's message).
std::vector<std::wstring> StaticTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t cls[64] = L"";
    GetClassNameW(child, cls, 64);
    const std::wstring text = TextOf(child);
    if (_wcsicmp(cls, L"Static") == 0 && !text.empty()) texts.push_back(text);
  }
  return texts;
}

class ConsoleWindowUnderWine : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe(self, n);
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"VEK_RT_Com_M2100.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process_))
        << "cannot start " << WideToUtf8(exe);
    // The dialog may be found before its initialisation has run: wait until
    // it is visible and filled.
    window_ = Await([this] {
      HWND w = FindDialog(process_.dwProcessId, W(dialog_template::WINDOW_CAPTION));
      return w != nullptr && SendDlgItemMessageW(w, IDC_COM_LIST, CB_GETCOUNT, 0, 0) == 20 ? w : nullptr;
    });
    ASSERT_NE(window_, nullptr) << "the console window did not appear";
  }

  void TearDown() override {
    if (window_ != nullptr) PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
    if (WaitForSingleObject(process_.hProcess, kPatienceMs) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  HWND Control(int id) { return GetDlgItem(window_, id); }

  // Presses a button and answers the first message box it shows; its text.
  std::wstring Press(int id) {
    AwaitIdle();
    PostMessageW(Control(id), BM_CLICK, 0, 0);
    return AnswerBox();
  }

  // The operation before has ended: a press now is taken.
  void AwaitIdle() {
    Await([this] { return GetPropW(window_, kOperatingProperty) == nullptr ? window_ : nullptr; });
  }
  // Presses a button whose operation shows nothing for a while, and waits
  // until it runs.
  bool StartOperation(int id) {
    AwaitIdle();
    PostMessageW(Control(id), BM_CLICK, 0, 0);
    return Await([this] { return GetPropW(window_, kOperatingProperty) != nullptr ? window_ : nullptr; }) != nullptr;
  }

  // Answers the next message box; its text.
  std::wstring AnswerBox() {
    const HWND box = Await([this] { return FindDialog(process_.dwProcessId, L"VEK_RT_Com_M2100"); });
    if (box == nullptr) return L"(no message box)";
    const auto texts = StaticTexts(box);
    // The window is disabled while the box is open.
    windowWasEnabled_ = IsWindowEnabled(window_) != FALSE;
    pgmWhileOpen_ = TextOf(Control(IDC_PGM_EDIT));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    Await([this, box] { return IsWindow(box) ? nullptr : window_; });
    return texts.empty() ? L"" : texts.back();
  }

  void Type(int id, const wchar_t* text) {
    SendMessageW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }

  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
  bool windowWasEnabled_ = true;
  std::wstring pgmWhileOpen_;  // the PGM edit while the last box was open
};

TEST_F(ConsoleWindowUnderWine, DrivesEveryKindOfOperation) {
  // Start state: only the COM list, "Open Com", "TAKE ALL", "TX_START", the
  // two "New Get" buttons, "Set All Lock" and "Cancel All Lock" are enabled.
  const std::vector<int> alwaysEnabled = {IDC_COM_LIST,      IDC_OPEN_COM,        IDC_TAKE_ALL,     IDC_TX_START,
                                          IDC_SET_ALL_LOCKS, IDC_CANCEL_ALL_LOCKS, IDC_AUX1_NEW_GET, IDC_AUX2_NEW_GET};
  for (std::size_t i = 0; i < dialog_template::kControlCount; ++i) {
    const int id = dialog_template::kControls[i].id;
    const bool expected = std::find(alwaysEnabled.begin(), alwaysEnabled.end(), id) != alwaysEnabled.end();
    EXPECT_EQ(IsWindowEnabled(Control(id)) != FALSE, expected) << "control " << id;
  }
  EXPECT_EQ(TextOf(Control(IDC_PGM_EDIT)), L"0");
  EXPECT_EQ(SendMessageW(Control(IDC_COM_LIST), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(TextOf(Control(IDC_COM_LIST)), L"Com1");
  EXPECT_EQ(TextOf(Control(IDC_BYPASS_LIST)), L"No");

  // A validation message, with the port still closed.
  EXPECT_EQ(Press(IDC_TAKE_ALL), W("Please Set Pgm/Pst Channel in middle of 1~18 "));
  EXPECT_FALSE(windowWasEnabled_);

  EXPECT_EQ(Press(IDC_OPEN_COM), W("打开串口成功！"));
  for (std::size_t i = 0; i < dialog_template::kControlCount; ++i) {
    EXPECT_TRUE(IsWindowEnabled(Control(dialog_template::kControls[i].id))) << dialog_template::kControls[i].id;
  }

  EXPECT_EQ(Press(IDC_GET_ALL), L"Get Crosspoint Info Succeed.");
  EXPECT_EQ(pgmWhileOpen_, L"5");  // the reply was shown before its message
  EXPECT_EQ(TextOf(Control(IDC_PGM_EDIT)), L"5");
  EXPECT_EQ(TextOf(Control(IDC_PST_EDIT)), L"9");
  EXPECT_EQ(TextOf(Control(IDC_AUX1_EDIT)), L"12");
  EXPECT_EQ(TextOf(Control(IDC_AUX2_EDIT)), L"18");

  // A Set whose frame reaches the simulator: it reads back.
  Type(IDC_PGM_EDIT, L"7");
  EXPECT_EQ(Press(IDC_PGM_SET), L"Set Succeed.");
  Type(IDC_PGM_EDIT, L"0");
  EXPECT_EQ(Press(IDC_PGM_GET), L"Get Crosspoint Info Succeed.");
  EXPECT_EQ(TextOf(Control(IDC_PGM_EDIT)), L"7");

  SendMessageW(Control(IDC_BYPASS_LIST), CB_SETCURSEL, 1, 0);
  EXPECT_EQ(Press(IDC_BYPASS_SET), L"Set Succeed.");
  SendMessageW(Control(IDC_BYPASS_LIST), CB_SETCURSEL, 0, 0);
  EXPECT_EQ(Press(IDC_BYPASS_GET), L"Get Bypass Info Succeed.");
  EXPECT_EQ(SendMessageW(Control(IDC_BYPASS_LIST), CB_GETCURSEL, 0, 0), 1);

  // A refused entry is reported; the set goes on with the value read before.
  Type(IDC_AUX2_EDIT, L"abc");
  EXPECT_EQ(Press(IDC_AUX2_SET), W("Enter an integer between 0 and 255."));
  EXPECT_EQ(AnswerBox(), L"Set Succeed.");
  // The refused entry is left selected through the message after it.
  DWORD start = 99, end = 99;
  SendMessageW(Control(IDC_AUX2_EDIT), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 3u);

  EXPECT_EQ(Press(IDC_CLOSE_COM), L"COM already Closed!");
  EXPECT_FALSE(IsWindowEnabled(Control(IDC_CLOSE_COM)));
  EXPECT_FALSE(IsWindowEnabled(Control(IDC_PGM_SET)));
  EXPECT_TRUE(IsWindowEnabled(Control(IDC_TX_START)));
}

// The COM list and its text field each carry the tooltip that says where
// the current entry leads. (Its text lives in the window's process, out of
// this one's reach.)
TEST_F(ConsoleWindowUnderWine, TheComListCarriesATooltip) {
  struct Search {
    DWORD process;
    HWND owner;
    HWND tip;
  } search{process_.dwProcessId, window_, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t name[64] = L"";
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        GetClassNameW(w, name, 64);
        if (pid == s->process && std::wstring(name) == L"tooltips_class32" && GetWindow(w, GW_OWNER) == s->owner) {
          s->tip = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  ASSERT_NE(search.tip, nullptr);
  EXPECT_EQ(SendMessageW(search.tip, TTM_GETTOOLCOUNT, 0, 0), 2);
}

// The traffic window from the system menu: its list follows the session
// (a virtual list: the count is what it holds), saves as CSV through the
// system's file dialog, and clears.
TEST_F(ConsoleWindowUnderWine, TheTrafficWindowFollowsSavesAndClears) {
  PostMessageW(window_, WM_SYSCOMMAND, 0x0030, 0);
  const HWND traffic = Await([this] { return FindDialog(process_.dwProcessId, L"Traffic"); });
  ASSERT_NE(traffic, nullptr);
  const HWND list = GetDlgItem(traffic, 2001);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(WideToUtf8(Press(IDC_OPEN_COM)), "打开串口成功！");
  EXPECT_EQ(Press(IDC_GET_ALL), L"Get Crosspoint Info Succeed.");
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);  // the open, the exchange

  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"m2100-traffic-" + std::to_wstring(GetCurrentProcessId()) + L".csv";
  DeleteFileW(path.c_str());
  PostMessageW(GetDlgItem(traffic, 2003), BM_CLICK, 0, 0);
  const HWND save = Await([this, traffic] {
    HWND w = GetForegroundWindow();
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid == process_.dwProcessId && w != traffic && w != window_ && IsWindowVisible(w) ? w : nullptr;
  });
  ASSERT_NE(save, nullptr) << "no save dialog";
  // The file name field: the dialog's one edit (inside its combo box).
  HWND name = nullptr;
  EnumChildWindows(
      save,
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[32] = L"";
        GetClassNameW(w, cls, 32);
        if (_wcsicmp(cls, L"Edit") == 0 && IsWindowVisible(w)) {
          *reinterpret_cast<HWND*>(p) = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&name));
  ASSERT_NE(name, nullptr);
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageW(save, WM_COMMAND, IDOK, 0);
  const bool saved = Await([&path, this] {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? window_ : nullptr;
  }) != nullptr;
  ASSERT_TRUE(saved) << "nothing saved";
  Sleep(200);  // the writing ends with the dialog's own call
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[4096];
  DWORD n = 0;
  ReadFile(file, buffer, sizeof buffer, &n, nullptr);
  CloseHandle(file);
  DeleteFileW(path.c_str());
  const std::string csv(buffer, n);
  // For a spreadsheet: a UTF-8 byte-order mark before the header.
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBFtime,operation,request,reply,latency ms,wire ms,result,outcome,meaning,late\r\n", 0), 0u)
      << csv;
  EXPECT_NE(csv.find(",Get All,02 85 02 83 06 00 00 F0,"), std::string::npos) << csv;

  PostMessageW(GetDlgItem(traffic, 2004), BM_CLICK, 0, 0);
  EXPECT_NE(Await([list, this] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0 ? window_ : nullptr; }),
            nullptr);
  PostMessageW(traffic, WM_CLOSE, 0, 0);
  EXPECT_NE(Await([traffic, this] { return IsWindowVisible(traffic) ? nullptr : window_; }), nullptr);
}

// The traffic window is modeless beside the console's modal loop, and has
// its dialog keys all the same: Tab moves between its controls, Escape
// closes it.
TEST_F(ConsoleWindowUnderWine, TheTrafficWindowTakesTabAndEscape) {
  PostMessageW(window_, WM_SYSCOMMAND, 0x0030, 0);
  const HWND traffic = Await([this] { return FindDialog(process_.dwProcessId, L"Traffic"); });
  ASSERT_NE(traffic, nullptr);
  const DWORD thread = GetWindowThreadProcessId(traffic, nullptr);
  const auto focus = [thread] {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
  };
  const auto press = [&focus](UINT key) {
    PostMessageW(focus(), WM_KEYDOWN, key, 1);
    PostMessageW(focus(), WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
  };
  const HWND list = GetDlgItem(traffic, 2001);
  const HWND copy = GetDlgItem(traffic, 2002);
  ASSERT_NE(Await([&] { return focus() == list ? list : nullptr; }), nullptr) << "the list does not have the focus";
  press(VK_TAB);
  EXPECT_NE(Await([&] { return focus() == copy ? copy : nullptr; }), nullptr) << "Tab did not reach \"Copy\"";
  press(VK_ESCAPE);
  EXPECT_NE(Await([traffic, this] { return IsWindowVisible(traffic) ? nullptr : window_; }), nullptr)
      << "Escape did not close the traffic window";
}

TEST_F(ConsoleWindowUnderWine, AboutComesFromTheSystemMenu) {
  PostMessageW(window_, WM_SYSCOMMAND, 0x0010, 0);
  const HWND about = Await([this] { return FindDialog(process_.dwProcessId, L"About VEK_RT_Com_M2100"); });
  ASSERT_NE(about, nullptr);
  const auto texts = StaticTexts(about);
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::wstring(L"VEK_RT_Com_M2100, Version 1.0")), texts.end());
  PostMessageW(about, WM_COMMAND, IDOK, 0);
  EXPECT_NE(Await([about, this] { return IsWindow(about) ? nullptr : window_; }), nullptr);
}

// A console started by somebody else: by the package test, through the
// installed Start-menu entry. Run on its own, with
// --gtest_also_run_disabled_tests --gtest_filter='*StartedFromItsMenuEntry*'.
class ConsoleFromItsMenuEntry : public ConsoleWindowUnderWine {
 protected:
  void SetUp() override {
    window_ = Await([] {
      HWND w = FindDialog(0, W(dialog_template::WINDOW_CAPTION));
      return w != nullptr && SendDlgItemMessageW(w, IDC_COM_LIST, CB_GETCOUNT, 0, 0) == 20 ? w : nullptr;
    });
    ASSERT_NE(window_, nullptr) << "the entry started no console window";
    GetWindowThreadProcessId(window_, &process_.dwProcessId);
    process_.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process_.dwProcessId);
  }
};

// The entry's console logs into the user's own folder, not into its
// working directory (the install folder, which a user cannot write).
TEST_F(ConsoleFromItsMenuEntry, DISABLED_StartedFromItsMenuEntryLogsInTheUsersFolder) {
  wchar_t local[MAX_PATH] = L"";
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  const std::wstring folder = std::wstring(local) + L"\\VEK_RT_Com_M2100";
  const auto logs = [&folder] {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\vek_rt_v1.0_*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  };
  for (const auto& name : logs()) DeleteFileW((folder + L"\\" + name).c_str());

  EXPECT_EQ(WideToUtf8(Press(IDC_OPEN_COM)), "打开串口成功！");
  EXPECT_EQ(WideToUtf8(Press(IDC_CLOSE_COM)), "COM already Closed!");
  EXPECT_EQ(logs().size(), 1u) << "no log file in " << WideToUtf8(folder);
  PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(WaitForSingleObject(process_.hProcess, kPatienceMs), WAIT_OBJECT_0);
  window_ = nullptr;
}

// With a silent switcher on Com1 (run on their own, by the wine suite):
// the window answers the desktop while a read waits out its 5 s, a press
// of another button meanwhile does nothing, and closing it ends the read
// and the program at once.
TEST_F(ConsoleWindowUnderWine, SilentReadKeepsTheWindowAnswering) {
  ASSERT_EQ(WideToUtf8(Press(IDC_OPEN_COM)), "打开串口成功！");
  Type(IDC_PGM_EDIT, L"0");  // a PGM Set that ran would say so in a box
  ASSERT_TRUE(StartOperation(IDC_GET_ALL));  // its read lasts 5 s
  DWORD_PTR result = 0;
  const DWORD asked = GetTickCount();
  EXPECT_NE(SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200, &result), 0)
      << "the window did not answer within 200 ms";
  EXPECT_LT(GetTickCount() - asked, 200u);
  EXPECT_NE(SendMessageTimeoutW(Control(IDC_PGM_SET), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 200, &result), 0);
  EXPECT_TRUE(IsWindowEnabled(window_));  // it looks as it did
  EXPECT_EQ(WideToUtf8(AnswerBox()), "读取数据失败！");
  // No box from the PGM Set pressed during the read.
  bool another = false;
  for (int i = 0; i < 25 && !another; ++i) {
    another = FindDialog(process_.dwProcessId, L"VEK_RT_Com_M2100") != nullptr;
    Sleep(20);
  }
  EXPECT_FALSE(another) << "the press during the read ran";
  // The window takes presses again.
  EXPECT_EQ(WideToUtf8(Press(IDC_PGM_SET)), "Please Set Pgm Channel in middle of 1~18 ");
}

TEST_F(ConsoleWindowUnderWine, SilentReadEndsWhenTheWindowCloses) {
  ASSERT_EQ(WideToUtf8(Press(IDC_OPEN_COM)), "打开串口成功！");
  ASSERT_TRUE(StartOperation(IDC_GET_ALL));  // its read lasts 5 s
  const DWORD closed = GetTickCount();
  PostMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(process_.hProcess, 1000), WAIT_OBJECT_0) << "still running 1 s after the close";
  EXPECT_LT(GetTickCount() - closed, 1000u);
  window_ = nullptr;
}

// A WM_QUIT for the window's thread (the program told to end) ends the
// read as a close does, not after the read's 5 s.
TEST_F(ConsoleWindowUnderWine, SilentReadEndsWhenTheThreadIsToldToQuit) {
  ASSERT_EQ(WideToUtf8(Press(IDC_OPEN_COM)), "打开串口成功！");
  ASSERT_TRUE(StartOperation(IDC_GET_ALL));  // its read lasts 5 s
  const DWORD told = GetTickCount();
  ASSERT_TRUE(PostThreadMessageW(process_.dwThreadId, WM_QUIT, 0, 0));
  EXPECT_EQ(WaitForSingleObject(process_.hProcess, 1000), WAIT_OBJECT_0) << "still running 1 s after the quit";
  EXPECT_LT(GetTickCount() - told, 1000u);
  window_ = nullptr;
}

TEST_F(ConsoleWindowUnderWine, EscapeClosesTheWindow) {
  PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(WaitForSingleObject(process_.hProcess, kPatienceMs), WAIT_OBJECT_0);
  window_ = nullptr;
}

}  // namespace
