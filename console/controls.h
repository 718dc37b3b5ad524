// Where the console's lists meet their controls: one row each, with the
// word the command-line client and its state line use. The channel edits'
// rows are the destinations' (console/destinations.h).
#pragma once

#include "console/console_view.h"
#include "console/control_ids.h"

struct NoYesListControl {
  NoYesList list;
  int controlId;
  const char* name;  // "pgm-lock"
  bool operatorSets; // a command-line option sets it (the attach lists are only read)
};

// In the enum's order.
constexpr NoYesListControl kNoYesListControls[NO_YES_LIST_COUNT] = {
    {NoYesList::Bypass, IDC_BYPASS_LIST, "bypass", true},
    {NoYesList::PgmLock, IDC_PGM_LOCK_LIST, "pgm-lock", true},
    {NoYesList::PstLock, IDC_PST_LOCK_LIST, "pst-lock", true},
    {NoYesList::Aux1Lock, IDC_AUX1_LOCK_LIST, "aux1-lock", true},
    {NoYesList::Aux2Lock, IDC_AUX2_LOCK_LIST, "aux2-lock", true},
    {NoYesList::Aux1Att, IDC_AUX1_ATT_LIST, "aux1-att", false},
    {NoYesList::Aux2Att, IDC_AUX2_ATT_LIST, "aux2-att", false},
};
