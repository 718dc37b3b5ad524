// The operations as a program calls them: its values as arguments, the
// outcome, the message and a report's values as the result. Each is run as
// its button would be (its label names the traffic record), through the
// same validation and exchange as the window's.
#include "console/console.h"
#include "console/control_ids.h"
#include "console/scoped_flag.h"

namespace {

constexpr std::uint8_t kNo = 0, kYes = 1;

struct ReadEntry {
  StateRead read;
  int controlId;
  Outcome (Console::*handler)();
};
constexpr ReadEntry kReads[] = {
    {StateRead::Crosspoints, IDC_GET_ALL, &Console::OnGetAll},
    {StateRead::DestLocks, IDC_GET_DEST_LOCKS, &Console::OnGetDestLocks},
    {StateRead::Bypass, IDC_BYPASS_GET, &Console::OnGetBypass},
    {StateRead::AuxAttach, IDC_GET_AUX_ATTACH, &Console::OnGetAuxAttach},
};

}  // namespace

OperationResult Console::RunTyped(int controlId, const std::function<Outcome()>& operation) {
  OperationResult result;
  if (running_) return result;  // Busy
  const ScopedFlag running(running_);
  const OperationEntry* entry = FindControlOperation(controlId);
  operation_ = entry != nullptr ? entry->label : "";
  lastMessage_.clear();
  report_.reset();
  result.outcome = operation();
  result.message = lastMessage_;
  if (result.outcome == Outcome::Report) result.report = report_;
  result.lineFailed = watch_.Failed();
  return result;
}

OperationResult Console::Read(StateRead read) {
  for (const ReadEntry& entry : kReads) {
    if (entry.read == read) return RunTyped(entry.controlId, [this, &entry] { return (this->*entry.handler)(); });
  }
  return {};
}

OperationResult Console::ReadCrosspoint(Destination destination) {
  const DestinationEntry& entry = DestinationOf(destination);
  const OperationEntry* get = FindControlOperation(entry.getControl);
  if (get == nullptr) return {};
  return RunTyped(entry.getControl, [this, get] { return (this->*get->handler)(); });
}

// The channels a program sets become the console's, as a window's edits
// become its members before the set: a later report that names no source
// for one (a 0) leaves it so.
OperationResult Console::SetCrosspoint(Destination destination, std::uint8_t source) {
  const DestinationEntry& entry = DestinationOf(destination);
  return RunTyped(entry.setControl, [&] {
    *Member(entry.edit) = source;
    return SetChannel(*Member(entry.edit), entry);
  });
}

OperationResult Console::Take(std::uint8_t pgm, std::uint8_t pst) {
  return RunTyped(IDC_TAKE, [&] {
    m_byPgm = pgm;
    m_byPst = pst;
    return TakeChannels(m_byPgm, m_byPst);
  });
}

OperationResult Console::TakeAll(const std::uint8_t (&sources)[kDestinationCount]) {
  return RunTyped(IDC_TAKE_ALL, [&] {
    HoldChannels(sources);
    return TakeAllChannels(m_byPgm, m_byPst, m_byAux1, m_byAux2);
  });
}

void Console::HoldChannels(const std::uint8_t (&channels)[kDestinationCount]) {
  for (const DestinationEntry& entry : kDestinations) *Member(entry.edit) = channels[static_cast<int>(entry.destination)];
}

OperationResult Console::TxStart() {
  return RunTyped(IDC_TX_START, [this] { return OnTxStart(); });
}

OperationResult Console::SetBypass(bool on) {
  return RunTyped(IDC_BYPASS_SET, [this, on] { return SetBypassSelection(on ? kYes : kNo); });
}

OperationResult Console::SetLock(Destination destination, bool locked) {
  const DestinationEntry& entry = DestinationOf(destination);
  return RunTyped(entry.lockSetControl, [&] { return SetDestLock(entry.index, locked ? kYes : kNo); });
}

OperationResult Console::SetAllLocks() {
  return RunTyped(IDC_SET_ALL_LOCKS, [this] { return OnSetAllLocks(); });
}

OperationResult Console::CancelAllLocks() {
  return RunTyped(IDC_CANCEL_ALL_LOCKS, [this] { return OnCancelAllLocks(); });
}
