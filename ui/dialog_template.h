// The console window's template: every control with its id, kind, caption
// or label, and position and size in dialog units, in tab order;
// the labels and group boxes; the window's own caption and size.
#pragma once

#include <string>
#include <vector>

#include <cstddef>

namespace dialog_template {

enum class Kind { Edit, Button, DropList };

struct Control {
  int id;
  Kind kind;
  const char* text;   // a button's caption, or the label beside an edit or list
  int x, y, width, height;
};

struct Label {
  const char* text;
  int x, y;
};

struct GroupBox {
  const char* title;
  int x, y, width, height;
};

constexpr char WINDOW_CAPTION[] = "Morvane-VEK V1.0 Com_M2100";
constexpr int WINDOW_WIDTH = 483;
constexpr int WINDOW_HEIGHT = 458;
constexpr int FONT_POINTS = 8;
constexpr char FONT_FAMILY[] = "MS Shell Dlg";
// Height of a closed drop-down list (the template's height includes the
// opened list).
constexpr int DROP_LIST_CLOSED_HEIGHT = 14;
constexpr int LABEL_HEIGHT = 8;

extern const Control kControls[];
extern const std::size_t kControlCount;
extern const Label kLabels[];
extern const std::size_t kLabelCount;
extern const GroupBox kGroupBoxes[];
extern const std::size_t kGroupBoxCount;

}  // namespace dialog_template

// The About box's template.
namespace about_template {

constexpr char CAPTION[] = "About VEK_RT_Com_M2100";
constexpr int WIDTH = 170;
constexpr int HEIGHT = 62;
constexpr char TEXT[] = "VEK_RT_Com_M2100, Version 1.0";
struct Rect {
  int x, y, width, height;
};
constexpr Rect ICON = {14, 14, 21, 20};
constexpr Rect TEXT_RECT = {42, 14, 114, 8};
constexpr Rect OK_BUTTON = {113, 41, 50, 14};
// The menu item that opens the About box.
constexpr char MENU_TEXT[] = "&About VEK_RT_Com_M2100...";

}  // namespace about_template

// The menu item below About that shows the log folder in the file manager.
constexpr char OPEN_LOG_FOLDER_TEXT[] = "Open &Log Folder";
// The menu item below it that opens the traffic window.
constexpr char TRAFFIC_TEXT[] = "&Traffic...";

// The one message the window shows at start when the ports file has lines
// it ignored (a window started from a menu has no stderr to read), or
// empty when there are none.
std::string PortsFileWarningText(const std::vector<std::string>& warnings);
