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
