/*
 * Holds the console window's layout as constant tables in dialog units, and joins ignored ports
 * file lines into one message. The window walks each table by its count, creating group boxes
 * first, then labels, then controls. An edit or list is tied to its label by identical text, so a
 * caption changed in one table has to change in the other. Button captions repeat, so buttons are
 * told apart by id alone.
 */
#include "ui/dialog_template.h"

#include "console/control_ids.h"

namespace dialog_template {

namespace {
// The window also uses these titles as the boxes' accessible names.
constexpr char kCrossPoint[] = "CrossPoint ";
constexpr char kBypass[] = "Bypass";
constexpr char kDestLock[] = "Dest Lock";
constexpr char kAttach[] = "Get ATT Mode";
}  // namespace

// Template order, which is the tab order.
const Control kControls[] = {
    {IDC_PST_EDIT, Kind::Edit, "PST:", 118, 89, 45, 14},
    {IDC_PGM_EDIT, Kind::Edit, "PGM:", 118, 57, 45, 14},
    {IDC_GET_ALL, Kind::Button, "Get All", 412, 115, 50, 14},
    {IDC_TAKE, Kind::Button, "TAKE", 411, 91, 50, 14},
    {IDC_COM_LIST, Kind::DropList, "COM Device Name:", 149, 23, 48, 104},
    {IDC_OPEN_COM, Kind::Button, "Open Com", 241, 23, 50, 14},
    {IDC_CLOSE_COM, Kind::Button, "Close Com", 314, 23, 50, 14},
    {IDC_PGM_GET, Kind::Button, "Get", 274, 58, 50, 14},
    {IDC_PGM_SET, Kind::Button, "Set", 207, 57, 50, 14},
    {IDC_PST_GET, Kind::Button, "Get", 274, 90, 50, 14},
    {IDC_PST_SET, Kind::Button, "Set", 207, 89, 50, 14},
    {IDC_AUX1_EDIT, Kind::Edit, "Aux1:", 118, 122, 47, 14},
    {IDC_AUX2_EDIT, Kind::Edit, "Aux2:", 118, 152, 47, 14},
    {IDC_AUX1_GET, Kind::Button, "Get", 274, 122, 50, 14},
    {IDC_AUX1_SET, Kind::Button, "Set", 207, 122, 50, 14},
    {IDC_AUX2_GET, Kind::Button, "Get", 274, 153, 50, 14},
    {IDC_AUX2_SET, Kind::Button, "Set ", 207, 152, 50, 14},
    {IDC_BYPASS_LIST, Kind::DropList, "Bypass:", 118, 197, 48, 42},
    {IDC_BYPASS_GET, Kind::Button, "Get ", 288, 197, 50, 14},
    {IDC_BYPASS_SET, Kind::Button, "Set", 207, 196, 50, 14},
    {IDC_GET_DEST_LOCKS, Kind::Button, "Get ALL", 290, 260, 50, 14},
    {IDC_AUX1_ATT_LIST, Kind::DropList, "Aux1 ATT PGM:", 142, 363, 48, 35},
    {IDC_AUX2_ATT_LIST, Kind::DropList, "Aux2 ATT PST:", 142, 388, 48, 33},
    {IDC_GET_AUX_ATTACH, Kind::Button, "Get", 291, 374, 50, 14},
    {IDC_PGM_LOCK_LIST, Kind::DropList, "PGM LOCK:", 119, 246, 48, 43},
    {IDC_PST_LOCK_LIST, Kind::DropList, "PST LOCK:", 119, 268, 48, 38},
    {IDC_AUX1_LOCK_LIST, Kind::DropList, "Aux1 LOCK:", 119, 289, 48, 33},
    {IDC_AUX2_LOCK_LIST, Kind::DropList, "Aux2 LOCK:", 119, 311, 48, 33},
    {IDC_PGM_LOCK_SET, Kind::Button, "Set", 207, 246, 50, 14},
    {IDC_PST_LOCK_SET, Kind::Button, "Set", 207, 268, 50, 14},
    {IDC_AUX1_LOCK_SET, Kind::Button, "Set", 207, 289, 50, 14},
    {IDC_AUX2_LOCK_SET, Kind::Button, "Set", 207, 311, 50, 14},
    {IDC_TAKE_ALL, Kind::Button, "TAKE ALL", 412, 141, 50, 14},
    {IDC_TX_START, Kind::Button, "TX_START", 411, 63, 50, 14},
    {IDC_AUX1_NEW_GET, Kind::Button, "New Get", 341, 121, 50, 14},
    {IDC_AUX2_NEW_GET, Kind::Button, "New Get", 341, 154, 50, 14},
    {IDC_SET_ALL_LOCKS, Kind::Button, "Set All Lock", 291, 283, 50, 14},
    {IDC_CANCEL_ALL_LOCKS, Kind::Button, "Cancel All Lock", 291, 305, 59, 14},
};
// Counted here because the header declares the array without a bound, so sizeof cannot work on it
// elsewhere.
const std::size_t kControlCount = sizeof kControls / sizeof kControls[0];

// A label carries no size: its width comes from the text as laid out in the window's font, its
// height from LABEL_HEIGHT.
const Label kLabels[] = {
    {"COM Device Name:", 79, 24}, {"PGM:", 85, 59},        {"PST:", 84, 89},        {"Aux1:", 82, 122},
    {"Aux2:", 82, 152},           {"Bypass:", 78, 197},    {"PGM LOCK:", 75, 246},  {"PST LOCK:", 75, 268},
    {"Aux1 LOCK:", 75, 289},      {"Aux2 LOCK:", 75, 311}, {"Aux1 ATT PGM:", 77, 365}, {"Aux2 ATT PST:", 78, 390},
};
const std::size_t kLabelCount = sizeof kLabels / sizeof kLabels[0];

// The boxes are siblings of the controls, not their parents, and all coordinates are relative to
// the window: moving a box moves nothing inside it. The first spans x 38 to 474 and y 47 to 174,
// which takes in TAKE ALL, ending at 462 and 155.
const GroupBox kGroupBoxes[] = {
    {kCrossPoint, 38, 47, 436, 127},
    {kBypass, 22, 185, 415, 39},
    {kDestLock, 23, 233, 414, 107},
    {kAttach, 26, 348, 414, 66},
};
const std::size_t kGroupBoxCount = sizeof kGroupBoxes / sizeof kGroupBoxes[0];

}  // namespace dialog_template

// With no warnings the result is empty, which the window takes as nothing to show.
std::string PortsFileWarningText(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return {};
  std::string text = "The ports file has lines that were ignored:";
  // The line break goes before each warning, so the text never ends in an added one; two warnings
  // give three lines.
  for (const std::string& warning : warnings) text += "\n" + warning;
  return text;
}
