// The native traffic window in this test's own process, on a record of a
// small bound: at the bound, rows are dropped from the front as new ones
// come, and the list keeps its selection on the same records and its view
// where the operator left it; only a view at the newest row follows.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win_text.h"
#include "ui/win/traffic_window_win.h"

namespace {

constexpr std::size_t kBound = 30;
constexpr int kListId = 2001;

class TrafficWindowAtItsBound : public testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    window_.Show(nullptr);
    ASSERT_NE(window_.Handle(), nullptr);
    list_ = GetDlgItem(window_.Handle(), kListId);
    ASSERT_NE(list_, nullptr);
    Add(static_cast<int>(kBound));
  }

  // Records named by their number in the session: "0", "1", ...
  void Add(int count) {
    for (int i = 0; i < count; ++i) {
      TrafficRecord r;
      r.operation = std::to_string(next_++);
      traffic_.Add(r);
    }
  }

  // The operation column of a row, as the list shows it.
  std::string OperationAt(int row) {
    wchar_t text[64] = L"";
    LVITEMW item{};
    item.iSubItem = 1;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return WideToUtf8(text);
  }

  std::vector<std::string> Selected() {
    std::vector<std::string> names;
    for (int i = ListView_GetNextItem(list_, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list_, i, LVNI_SELECTED)) {
      names.push_back(OperationAt(i));
    }
    return names;
  }

  void ScrollToTop(int row) {
    RECT item{};
    ASSERT_TRUE(ListView_GetItemRect(list_, 0, &item, LVIR_BOUNDS));
    ListView_Scroll(list_, 0, (row - ListView_GetTopIndex(list_)) * (item.bottom - item.top));
    ASSERT_EQ(ListView_GetTopIndex(list_), row);
  }

  void Select(int row) {
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }

  bool ShowsTheLastRow() {
    const int count = ListView_GetItemCount(list_);
    return ListView_GetTopIndex(list_) + ListView_GetCountPerPage(list_) >= count;
  }

  TrafficLog traffic_{kBound};
  TrafficWindowWin window_{traffic_};
  HWND list_ = nullptr;
  int next_ = 0;
};

TEST_F(TrafficWindowAtItsBound, KeepsTheSelectionAndTheViewOnTheirRecords) {
  ASSERT_LE(ListView_GetCountPerPage(list_), 20) << "the window shows too many rows for this test";
  ScrollToTop(10);
  Select(15);
  Add(5);  // records 0 to 4 dropped
  EXPECT_EQ(ListView_GetItemCount(list_), static_cast<int>(kBound));
  EXPECT_EQ(Selected(), std::vector<std::string>{"15"});
  EXPECT_EQ(OperationAt(ListView_GetNextItem(list_, -1, LVNI_FOCUSED)), "15");
  EXPECT_EQ(OperationAt(ListView_GetTopIndex(list_)), "10");
  EXPECT_FALSE(ShowsTheLastRow());
}

TEST_F(TrafficWindowAtItsBound, FollowsTheNewestRowOnlyFromTheEnd) {
  Select(20);
  ListView_EnsureVisible(list_, static_cast<int>(kBound) - 1, FALSE);
  ASSERT_TRUE(ShowsTheLastRow());
  Add(5);
  EXPECT_TRUE(ShowsTheLastRow());
  EXPECT_EQ(OperationAt(static_cast<int>(kBound) - 1), "34");
  EXPECT_EQ(Selected(), std::vector<std::string>{"20"});
  // A selected record that is dropped leaves the selection.
  Add(20);
  EXPECT_TRUE(Selected().empty());
}

}  // namespace
