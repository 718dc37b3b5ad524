
#include "console/console.h"
#include "console/control_ids.h"
#include "console/messages.h"
#include "console/text_format.h"

namespace {

constexpr std::uint8_t kLowestChannel = 1;
constexpr std::uint8_t kHighestChannel = 18;
constexpr std::uint8_t kYes = 1;

bool ValidChannel(std::uint8_t channel) { return channel >= kLowestChannel && channel <= kHighestChannel; }

constexpr char kTakeLog[] = "[Oper]  Set Take Oper(orig pgm=%d,pst=%d.)";

}  // namespace

std::uint8_t Console::SelectionByte(NoYesList list) {
  return static_cast<std::uint8_t>(view_.ListSelection(list) & 0xFF);
}

void Console::Send(const Request& request, const char* logText) {
  ExchangeRequest(request, WriteRoute::Whole, [logText] { return std::string(logText); });
}

void Console::SetChannel(std::uint8_t& member, std::uint8_t destinationIndex, const char* rangeMessage,
                         const char* logFormat) {
  UpdateData(true);  // a refused edit was already reported; go on with the members as they are
  if (!ValidChannel(member)) {
    outcome_ = Outcome::Invalid;
    Message(rangeMessage);
    return;
  }
  ExchangeRequest(REQ_SET_CROSSPOINT(destinationIndex, member), WriteRoute::Whole,
                  [&member, logFormat] { return Format(logFormat, member); });
}

// --- Crosspoints ---

void Console::OnGetAll() { Send(REQ_GET_CROSSPOINT(DEST_ALL), "[Oper]  Get All Crosspoint Info"); }
void Console::OnGetPgm() { Send(REQ_GET_CROSSPOINT(DEST_INDEX_PGM), "[Oper]  Get Pgm Channel Id"); }
void Console::OnGetPst() { Send(REQ_GET_CROSSPOINT(DEST_INDEX_PST), "[Oper]  Get Pst Channel ID"); }
void Console::OnGetAux1() { Send(REQ_GET_CROSSPOINT(DEST_INDEX_AUX1), "[Oper]  Get Aux1 Channel ID"); }
void Console::OnGetAux2() { Send(REQ_GET_CROSSPOINT(DEST_INDEX_AUX2), "[Oper]  Get Aux2 Channel ID"); }
void Console::OnNewGetAux1() { Send(REQ_GET_CROSSPOINT(DEST_AUX1), "[Oper] New Get Aux1 Channel ID"); }
void Console::OnNewGetAux2() { Send(REQ_GET_CROSSPOINT(DEST_AUX2), "[Oper] New Get Aux2 Channel ID"); }

void Console::OnSetPgm() { SetChannel(m_byPgm, DEST_INDEX_PGM, MSG_PGM_RANGE, "[Oper]  Set Pgm Channel Id(%d)"); }
void Console::OnSetPst() { SetChannel(m_byPst, DEST_INDEX_PST, MSG_PST_RANGE, "[Oper]  Set Pst Channel ID(%d)"); }
void Console::OnSetAux1() {
  SetChannel(m_byAux1, DEST_INDEX_AUX1, MSG_AUX1_RANGE, "[Oper]  Set Aux1 Channel ID(%d)");
}
void Console::OnSetAux2() {
  SetChannel(m_byAux2, DEST_INDEX_AUX2, MSG_AUX2_RANGE, "[Oper]  Set Aux2 Channel ID(%d)");
}

void Console::OnTake() {
  UpdateData(true);
  if (!ValidChannel(m_byPgm) || !ValidChannel(m_byPst)) {
    outcome_ = Outcome::Invalid;
    Message(MSG_PGM_PST_RANGE);
    return;
  }
  // The request exchanges the buses; the console's own fields stay as they
  // were until a Get reads the switcher's new state.
  ExchangeRequest(REQ_TAKE(m_byPgm, m_byPst), WriteRoute::Whole,
                  [this] { return Format(kTakeLog, m_byPgm, m_byPst); });
}

void Console::OnTakeAll() {
  UpdateData(true);
  const char* problem = nullptr;
  if (!ValidChannel(m_byPgm) || !ValidChannel(m_byPst)) {
    problem = MSG_PGM_PST_RANGE;
  } else if (!ValidChannel(m_byAux1)) {
    problem = MSG_AUX1_RANGE;
  } else if (!ValidChannel(m_byAux2)) {
    problem = MSG_AUX2_RANGE;
  }
  if (problem != nullptr) {
    outcome_ = Outcome::Invalid;
    Message(problem);
    return;
  }
  ExchangeRequest(REQ_TAKE_ALL(m_byPgm, m_byPst, m_byAux1, m_byAux2), WriteRoute::Chunked,
                  [this] { return Format(kTakeLog, m_byPgm, m_byPst); });
}

void Console::OnTxStart() {
  ExchangeRequest(REQ_TX_START(), WriteRoute::Chunked, [] { return std::string("[Oper]  TX_START"); });
}

// --- Bypass, locks, attach mode ---

void Console::OnGetBypass() { Send(REQ_GET_BYPASS(), "[Oper]  Get Bypass Status"); }
void Console::OnGetDestLocks() { Send(REQ_GET_DEST_LOCKS(), "[Oper]  Get DestLock Status"); }
void Console::OnGetAuxAttach() { Send(REQ_GET_AUX_ATTACH(), "[Oper]  Get Aux Attached Mode"); }
void Console::OnSetAllLocks() { Send(REQ_SET_ALL_LOCKS(), "[Oper] SetAllDestlock"); }
void Console::OnCancelAllLocks() { Send(REQ_CANCEL_ALL_LOCKS(), "[Oper] CancelAllDestlock"); }

void Console::OnSetBypass() {
  // Only "Yes" turns bypass on; "No" and no selection (255) turn it off.
  const std::uint8_t selection = SelectionByte(NoYesList::Bypass);
  ExchangeRequest(REQ_SET_BYPASS(selection == kYes), WriteRoute::Whole,
                  [selection] { return Format("[Oper]  Set Bypass Status(%d)", selection); });
}

void Console::SetDestLock(std::uint8_t destinationIndex, std::uint8_t selection) {
  ExchangeRequest(REQ_SET_DEST_LOCK(destinationIndex, selection == kYes), WriteRoute::Whole,
                  [destinationIndex, selection] {
                    return Format("[Oper]  Set Dest Lock(channelId=%d, oper=%d[1:set,0:cancel])", destinationIndex,
                                  selection);
                  });
}

void Console::OnSetPgmLock() { SetDestLock(DEST_INDEX_PGM, SelectionByte(NoYesList::PgmLock)); }
void Console::OnSetPstLock() { SetDestLock(DEST_INDEX_PST, SelectionByte(NoYesList::PstLock)); }
void Console::OnSetAux1Lock() { SetDestLock(DEST_INDEX_AUX1, SelectionByte(NoYesList::Aux1Lock)); }
void Console::OnSetAux2Lock() { SetDestLock(DEST_INDEX_AUX2, SelectionByte(NoYesList::Aux2Lock)); }

// --- The buttons ---

const OperationEntry kOperations[] = {
    {IDC_GET_ALL, "get-all", &Console::OnGetAll},
    {IDC_PGM_GET, "get-pgm", &Console::OnGetPgm},
    {IDC_PGM_SET, "set-pgm", &Console::OnSetPgm},
    {IDC_PST_GET, "get-pst", &Console::OnGetPst},
    {IDC_PST_SET, "set-pst", &Console::OnSetPst},
    {IDC_AUX1_GET, "get-aux1", &Console::OnGetAux1},
    {IDC_AUX1_SET, "set-aux1", &Console::OnSetAux1},
    {IDC_AUX1_NEW_GET, "new-get-aux1", &Console::OnNewGetAux1},
    {IDC_AUX2_GET, "get-aux2", &Console::OnGetAux2},
    {IDC_AUX2_SET, "set-aux2", &Console::OnSetAux2},
    {IDC_AUX2_NEW_GET, "new-get-aux2", &Console::OnNewGetAux2},
    {IDC_TAKE, "take", &Console::OnTake},
    {IDC_TAKE_ALL, "take-all", &Console::OnTakeAll},
    {IDC_TX_START, "tx-start", &Console::OnTxStart},
    {IDC_BYPASS_GET, "get-bypass", &Console::OnGetBypass},
    {IDC_BYPASS_SET, "set-bypass", &Console::OnSetBypass},
    {IDC_GET_DEST_LOCKS, "get-dest-locks", &Console::OnGetDestLocks},
    {IDC_PGM_LOCK_SET, "set-pgm-lock", &Console::OnSetPgmLock},
    {IDC_PST_LOCK_SET, "set-pst-lock", &Console::OnSetPstLock},
    {IDC_AUX1_LOCK_SET, "set-aux1-lock", &Console::OnSetAux1Lock},
    {IDC_AUX2_LOCK_SET, "set-aux2-lock", &Console::OnSetAux2Lock},
    {IDC_SET_ALL_LOCKS, "set-all-locks", &Console::OnSetAllLocks},
    {IDC_CANCEL_ALL_LOCKS, "cancel-all-locks", &Console::OnCancelAllLocks},
    {IDC_GET_AUX_ATTACH, "get-aux-attach", &Console::OnGetAuxAttach},
};
const std::size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];

const OperationEntry* FindOperation(const std::string& name) {
  for (const auto& op : kOperations) {
    if (name == op.name) return &op;
  }
  return nullptr;
}
