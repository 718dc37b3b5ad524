// Dialog templates built in memory (DLGTEMPLATEEX) from the window's control
// table, so that Windows itself lays the controls out in dialog units.
#pragma once

#include <cstdint>
#include <vector>

// The console window, template 102: caption, system menu, resizable frame,
// no minimise or maximise button, its own task-bar button; "MS Shell Dlg"
// 8 pt; the group boxes, the labels and the controls in tab order.
std::vector<std::uint8_t> ConsoleDialogTemplate();

// The About box, template 100.
std::vector<std::uint8_t> AboutDialogTemplate();

// The traffic window: a list of the records in report mode and its three
// buttons, resizable, beside the console.
namespace traffic_template {
constexpr char CAPTION[] = "Traffic";
constexpr int WIDTH = 640;
constexpr int HEIGHT = 220;
constexpr unsigned LIST_ID = 2001;
constexpr unsigned COPY_ID = 2002;
constexpr unsigned SAVE_ID = 2003;
constexpr unsigned CLEAR_ID = 2004;
constexpr unsigned DROPPED_ID = 2005;
}  // namespace traffic_template

std::vector<std::uint8_t> TrafficDialogTemplate();
