/*
 * Holds the table that ties each destination to its protocol values, controls and texts, and finds
 * a row by name.
 */
#include "console/destinations.h"

#include "console/control_ids.h"
#include "console/messages.h"
#include "protocol/requests.h"

// DestinationOf uses the enum value as the index, so the rows must keep the enum's order. The %d
// in each Set text stands for the channel.
const DestinationEntry kDestinations[kDestinationCount] = {
    {Destination::Pgm, "pgm", "PGM", DEST_INDEX_PGM, DEST_PGM, ChannelEdit::Pgm, IDC_PGM_EDIT, NoYesList::PgmLock,
     IDC_PGM_GET, IDC_PGM_SET, IDC_PGM_LOCK_SET, MSG_PGM_RANGE, "[Oper]  Get Pgm Channel Id",
     "[Oper]  Set Pgm Channel Id(%d)"},
    {Destination::Pst, "pst", "PST", DEST_INDEX_PST, DEST_PST, ChannelEdit::Pst, IDC_PST_EDIT, NoYesList::PstLock,
     IDC_PST_GET, IDC_PST_SET, IDC_PST_LOCK_SET, MSG_PST_RANGE, "[Oper]  Get Pst Channel ID",
     "[Oper]  Set Pst Channel ID(%d)"},
    {Destination::Aux1, "aux1", "Aux1", DEST_INDEX_AUX1, DEST_AUX1, ChannelEdit::Aux1, IDC_AUX1_EDIT,
     NoYesList::Aux1Lock, IDC_AUX1_GET, IDC_AUX1_SET, IDC_AUX1_LOCK_SET, MSG_AUX1_RANGE,
     "[Oper]  Get Aux1 Channel ID", "[Oper]  Set Aux1 Channel ID(%d)"},
    {Destination::Aux2, "aux2", "Aux2", DEST_INDEX_AUX2, DEST_AUX2, ChannelEdit::Aux2, IDC_AUX2_EDIT,
     NoYesList::Aux2Lock, IDC_AUX2_GET, IDC_AUX2_SET, IDC_AUX2_LOCK_SET, MSG_AUX2_RANGE,
     "[Oper]  Get Aux2 Channel ID", "[Oper]  Set Aux2 Channel ID(%d)"},
};

// Compares the text exactly, case included: "aux1" finds its row, while "Aux1", a label, gives
// nullptr, as does an empty name.
const DestinationEntry* FindDestination(std::string_view name) {
  for (const DestinationEntry& entry : kDestinations) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}
