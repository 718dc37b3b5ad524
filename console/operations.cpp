/*
 * Turns the window's buttons into requests to the switcher and holds the table that describes
 * them. Some handlers send a fixed request; others read the window's edits or lists first and pass
 * the values to a shared step such as SetChannel or SetDestLock, which the typed operations also
 * call with their own values. Channels are checked in those shared steps, so both ways in obey the
 * same ranges. Each request built here leaves through ExchangeRequest, together with a callable
 * that makes its log line. kOperations ties a control to its label and handler, and the typed
 * operations look their labels up there.
 */
#include "console/console.h"
#include "console/destinations.h"
#include "console/control_ids.h"
#include "console/messages.h"
#include "console/text_format.h"
#include "protocol/reply_decoder.h"

namespace {

// The list entry that means "Yes". ApplyLocks selects the same entry 1 for a locked destination,
// so the two must agree.
constexpr std::uint8_t kYes = 1;

// Shared by both takes, so the log line of a take-all names pgm and pst but not the aux channels.
constexpr char kTakeLog[] = "[Oper]  Set Take Oper(orig pgm=%d,pst=%d.)";

}  // namespace

std::uint8_t Console::SelectionByte(NoYesList list) {
  // Keeps the low 8 bits, so a selection of -1 becomes 255, which differs from kYes and therefore
  // counts as "off" in the steps below.
  return static_cast<std::uint8_t>(view_.ListSelection(list) & 0xFF);
}

Outcome Console::Send(const Request& request, const char* logText) {
  // The lambda holds the pointer, not a copy of the text, so logText must stay valid until the
  // exchange is over. The callers here pass literals or the destination table's texts.
  return ExchangeRequest(request, WriteRoute::Whole, [logText] { return std::string(logText); });
}

Outcome Console::SetChannel(const std::uint8_t& source, const DestinationEntry& destination) {
  // Checked before the request is built, so a channel out of range puts nothing on the line and
  // the operator gets the message of that destination.
  if (!ValidChannel(source)) {
    Message(destination.rangeMessage);
    return Outcome::Invalid;
  }
  // The request takes the value of source now, but the log text reads it through the reference
  // when the lambda runs. A change to the console's member in between would show in the log and
  // not in the request.
  return ExchangeRequest(REQ_SET_CROSSPOINT(destination.index, source), WriteRoute::Whole,
                         [&source, &destination] { return Format(destination.setLog, source); });
}

Outcome Console::TakeChannels(const std::uint8_t& pgm, const std::uint8_t& pst) {
  if (!ValidChannel(pgm) || !ValidChannel(pst)) {
    Message(MSG_PGM_PST_RANGE);
    return Outcome::Invalid;
  }
  // The request exchanges the buses; the console's own fields stay as they
  // were until a Get reads the switcher's new state.
  return ExchangeRequest(REQ_TAKE(pgm, pst), WriteRoute::Whole, [&pgm, &pst] { return Format(kTakeLog, pgm, pst); });
}

Outcome Console::TakeAllChannels(const std::uint8_t& pgm, const std::uint8_t& pst, const std::uint8_t& aux1,
                                 const std::uint8_t& aux2) {
  // The first failed check decides the message: with pst and aux2 both out of range, only the
  // Pgm/Pst text is given, and aux2 is reported on a later try once the others are right.
  const char* problem = nullptr;
  if (!ValidChannel(pgm) || !ValidChannel(pst)) {
    problem = MSG_PGM_PST_RANGE;
  } else if (!ValidChannel(aux1)) {
    problem = MSG_AUX1_RANGE;
  } else if (!ValidChannel(aux2)) {
    problem = MSG_AUX2_RANGE;
  }
  if (problem != nullptr) {
    Message(problem);
    return Outcome::Invalid;
  }
  // This request and TX_START go out by the Chunked route; the other requests in these operations
  // use Whole.
  return ExchangeRequest(REQ_TAKE_ALL(pgm, pst, aux1, aux2), WriteRoute::Chunked,
                         [&pgm, &pst] { return Format(kTakeLog, pgm, pst); });
}

Outcome Console::SetBypassSelection(std::uint8_t selection) {
  // Only "Yes" turns bypass on; "No" and no selection (255) turn it off.
  return ExchangeRequest(REQ_SET_BYPASS(selection == kYes), WriteRoute::Whole,
                         [selection] { return Format("[Oper]  Set Bypass Status(%d)", selection); });
}

Outcome Console::SetDestLock(std::uint8_t destinationIndex, std::uint8_t selection) {
  // The request carries only yes or no, while the log keeps the raw selection: with nothing
  // selected (255) it asks for a cancel and logs oper=255.
  return ExchangeRequest(REQ_SET_DEST_LOCK(destinationIndex, selection == kYes), WriteRoute::Whole,
                         [destinationIndex, selection] {
                           return Format("[Oper]  Set Dest Lock(channelId=%d, oper=%d[1:set,0:cancel])",
                                         destinationIndex, selection);
                         });
}

// --- The window's operations: the values its edits and lists hold ---

Outcome Console::OnGetAll() { return Send(REQ_GET_CROSSPOINT(DEST_ALL), "[Oper]  Get All Crosspoint Info"); }
// DestinationOf supplies the log text, so the index and the destination named on this line have to
// be changed together.
Outcome Console::OnGetPgm() { return Send(REQ_GET_CROSSPOINT(DEST_INDEX_PGM), DestinationOf(Destination::Pgm).getLog); }
Outcome Console::OnGetPst() { return Send(REQ_GET_CROSSPOINT(DEST_INDEX_PST), DestinationOf(Destination::Pst).getLog); }
Outcome Console::OnGetAux1() {
  return Send(REQ_GET_CROSSPOINT(DEST_INDEX_AUX1), DestinationOf(Destination::Aux1).getLog);
}
Outcome Console::OnGetAux2() {
  return Send(REQ_GET_CROSSPOINT(DEST_INDEX_AUX2), DestinationOf(Destination::Aux2).getLog);
}
// Differs from OnGetAux1 in passing DEST_AUX1 instead of DEST_INDEX_AUX1 and in its log text. Its
// row in kOperations names the same reply kind, so the answer is applied by ApplyCrosspoints as
// well.
Outcome Console::OnNewGetAux1() { return Send(REQ_GET_CROSSPOINT(DEST_AUX1), "[Oper] New Get Aux1 Channel ID"); }
Outcome Console::OnNewGetAux2() { return Send(REQ_GET_CROSSPOINT(DEST_AUX2), "[Oper] New Get Aux2 Channel ID"); }

Outcome Console::OnSetPgm() {
  UpdateData(true);  // a refused edit was already reported; go on with the members as they are
  return SetChannel(m_byPgm, DestinationOf(Destination::Pgm));
}
Outcome Console::OnSetPst() {
  UpdateData(true);
  return SetChannel(m_byPst, DestinationOf(Destination::Pst));
}
Outcome Console::OnSetAux1() {
  UpdateData(true);
  return SetChannel(m_byAux1, DestinationOf(Destination::Aux1));
}
Outcome Console::OnSetAux2() {
  UpdateData(true);
  return SetChannel(m_byAux2, DestinationOf(Destination::Aux2));
}

Outcome Console::OnTake() {
  // Has to come before the take, or the request would carry the channels of an earlier read or
  // report instead of what the edits show.
  UpdateData(true);
  return TakeChannels(m_byPgm, m_byPst);
}

Outcome Console::OnTakeAll() {
  UpdateData(true);
  // The members go by reference in the order pgm, pst, aux1, aux2. All four have the same type, so
  // the compiler would not notice a swap.
  return TakeAllChannels(m_byPgm, m_byPst, m_byAux1, m_byAux2);
}

Outcome Console::OnTxStart() {
  return ExchangeRequest(REQ_TX_START(), WriteRoute::Chunked, [] { return std::string("[Oper]  TX_START"); });
}

Outcome Console::OnGetBypass() { return Send(REQ_GET_BYPASS(), "[Oper]  Get Bypass Status"); }
Outcome Console::OnGetDestLocks() { return Send(REQ_GET_DEST_LOCKS(), "[Oper]  Get DestLock Status"); }
Outcome Console::OnGetAuxAttach() { return Send(REQ_GET_AUX_ATTACH(), "[Oper]  Get Aux Attached Mode"); }
Outcome Console::OnSetAllLocks() { return Send(REQ_SET_ALL_LOCKS(), "[Oper] SetAllDestlock"); }
Outcome Console::OnCancelAllLocks() { return Send(REQ_CANCEL_ALL_LOCKS(), "[Oper] CancelAllDestlock"); }
// Lists are read straight from the view, so no UpdateData is needed. With ProgramView the
// selection is always 0 and this would turn bypass off; a program calls SetBypass, which passes
// its own value.
Outcome Console::OnSetBypass() { return SetBypassSelection(SelectionByte(NoYesList::Bypass)); }

// The lock index and the list must name the same destination, as nothing further down compares
// them.
Outcome Console::OnSetPgmLock() { return SetDestLock(DEST_INDEX_PGM, SelectionByte(NoYesList::PgmLock)); }
Outcome Console::OnSetPstLock() { return SetDestLock(DEST_INDEX_PST, SelectionByte(NoYesList::PstLock)); }
Outcome Console::OnSetAux1Lock() { return SetDestLock(DEST_INDEX_AUX1, SelectionByte(NoYesList::Aux1Lock)); }
Outcome Console::OnSetAux2Lock() { return SetDestLock(DEST_INDEX_AUX2, SelectionByte(NoYesList::Aux2Lock)); }

// --- The buttons ---

const OperationEntry kOperations[] = {
    {IDC_OPEN_COM, nullptr, "Open Com", &Console::OnOpenCom, false, REPLY_NONE},
    {IDC_CLOSE_COM, nullptr, "Close Com", &Console::OnCloseCom, true, REPLY_NONE},
    {IDC_GET_ALL, "get-all", "Get All", &Console::OnGetAll, true, REPLY_CROSSPOINT},
    {IDC_PGM_GET, "get-pgm", "PGM Get", &Console::OnGetPgm, true, REPLY_CROSSPOINT},
    {IDC_PGM_SET, "set-pgm", "PGM Set", &Console::OnSetPgm, true, REPLY_ACK},
    {IDC_PST_GET, "get-pst", "PST Get", &Console::OnGetPst, true, REPLY_CROSSPOINT},
    {IDC_PST_SET, "set-pst", "PST Set", &Console::OnSetPst, true, REPLY_ACK},
    {IDC_AUX1_GET, "get-aux1", "Aux1 Get", &Console::OnGetAux1, true, REPLY_CROSSPOINT},
    {IDC_AUX1_SET, "set-aux1", "Aux1 Set", &Console::OnSetAux1, true, REPLY_ACK},
    {IDC_AUX1_NEW_GET, "new-get-aux1", "Aux1 New Get", &Console::OnNewGetAux1, false, REPLY_CROSSPOINT},
    {IDC_AUX2_GET, "get-aux2", "Aux2 Get", &Console::OnGetAux2, true, REPLY_CROSSPOINT},
    {IDC_AUX2_SET, "set-aux2", "Aux2 Set", &Console::OnSetAux2, true, REPLY_ACK},
    {IDC_AUX2_NEW_GET, "new-get-aux2", "Aux2 New Get", &Console::OnNewGetAux2, false, REPLY_CROSSPOINT},
    {IDC_TAKE, "take", "TAKE", &Console::OnTake, true, REPLY_ACK},
    {IDC_TAKE_ALL, "take-all", "TAKE ALL", &Console::OnTakeAll, false, REPLY_ACK},
    {IDC_TX_START, "tx-start", "TX_START", &Console::OnTxStart, false, REPLY_ACK},
    {IDC_BYPASS_GET, "get-bypass", "Bypass Get", &Console::OnGetBypass, true, REPLY_BYPASS},
    {IDC_BYPASS_SET, "set-bypass", "Bypass Set", &Console::OnSetBypass, true, REPLY_ACK},
    {IDC_GET_DEST_LOCKS, "get-dest-locks", "Dest Lock Get ALL", &Console::OnGetDestLocks, true, REPLY_DEST_LOCK},
    {IDC_PGM_LOCK_SET, "set-pgm-lock", "PGM LOCK Set", &Console::OnSetPgmLock, true, REPLY_ACK},
    {IDC_PST_LOCK_SET, "set-pst-lock", "PST LOCK Set", &Console::OnSetPstLock, true, REPLY_ACK},
    {IDC_AUX1_LOCK_SET, "set-aux1-lock", "Aux1 LOCK Set", &Console::OnSetAux1Lock, true, REPLY_ACK},
    {IDC_AUX2_LOCK_SET, "set-aux2-lock", "Aux2 LOCK Set", &Console::OnSetAux2Lock, true, REPLY_ACK},
    {IDC_SET_ALL_LOCKS, "set-all-locks", "Set All Lock", &Console::OnSetAllLocks, false, REPLY_ACK},
    {IDC_CANCEL_ALL_LOCKS, "cancel-all-locks", "Cancel All Lock", &Console::OnCancelAllLocks, false, REPLY_ACK},
    {IDC_GET_AUX_ATTACH, "get-aux-attach", "ATT Mode Get", &Console::OnGetAuxAttach, true, REPLY_AUX_ATTACH},
};
const std::size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];

const OperationEntry* FindOperation(const std::string& name) {
  for (const auto& op : kOperations) {
    // Rows without a name (Open Com and Close Com) are skipped, since comparing a std::string with
    // a null pointer is undefined. They can be found by control id only.
    if (op.name != nullptr && name == op.name) return &op;
  }
  return nullptr;
}

// RunTyped takes the traffic record's label from the row found here, and ReadCrosspoint its
// handler. An id with no row gives null, which both of them check for.
const OperationEntry* FindControlOperation(int controlId) {
  for (const auto& op : kOperations) {
    if (op.controlId == controlId) return &op;
  }
  return nullptr;
}
