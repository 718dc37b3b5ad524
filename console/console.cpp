/*
 * Drives the port, the log and the view from button presses, port names and timer ticks. A press
 * is looked up in the operation table and its handler runs under one busy flag, with its label
 * kept for the traffic records. Opening and closing go through fixed steps that change the port,
 * the controls and the log, show a message and then record it. The record takes its outcome from
 * lastMessage_, so that text is cleared first and the message comes before the record.
 */
#include "console/console.h"

#include "console/channel_text.h"
#include "console/controls.h"
#include "console/messages.h"
#include "console/program_view.h"
#include "console/scoped_flag.h"
#include "log/log_file.h"
#include "ports/port_failure.h"
#include "ports/device_name.h"

// A new Outcome counts as a failure until it is listed here; Busy and Unrecognised do too.
bool Succeeded(Outcome outcome) {
  switch (outcome) {
    case Outcome::Accepted:
    case Outcome::Report:
    case Outcome::PortOpened:
    case Outcome::PortClosed:
      return true;
    default:
      return false;
  }
}


// Members are built in the header's order, not this list's: watch_ has to precede m_comm, which is
// given it, and ownLog_ has to precede log_, which may point into it.
Console::Console(ConsoleView& view, SerialPlatform& platform, OperationLog* log)
    : watch_(platform),
      m_comm(watch_),
      ownLog_(log == nullptr ? std::make_unique<LogFile>() : nullptr),
      log_(log == nullptr ? ownLog_.get() : log),
      view_(view) {}

// programView_ must stay declared before view_, which is bound to the object it owns.
Console::Console(SerialPlatform& platform, OperationLog* log)
    : watch_(platform),
      m_comm(watch_),
      ownLog_(log == nullptr ? std::make_unique<LogFile>() : nullptr),
      log_(log == nullptr ? ownLog_.get() : log),
      programView_(std::make_unique<ProgramView>()),
      view_(*programView_) {}

// Defined here, where ProgramView is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Console::~Console() = default;

Outcome Console::Press(int controlId) {
  const OperationEntry* operation = FindControlOperation(controlId);
  return operation == nullptr ? Outcome::Busy : Run(*operation);
}

Outcome Console::Run(const OperationEntry& operation) {
  // Handlers run one at a time: a view may deliver a press while one of a
  // handler's messages is open.
  if (running_) return Outcome::Busy;
  const ScopedFlag running(running_);
  operation_ = operation.label;
  return (this->*operation.handler)();
}

// Indexed by the ChannelEdit value, so the order must match that enum.
std::uint8_t Console::* const Console::kChannelMembers[CHANNEL_EDIT_COUNT] = {
    &Console::m_byPgm, &Console::m_byPst, &Console::m_byAux1, &Console::m_byAux2};

std::uint8_t* Console::Member(ChannelEdit edit) { return &(this->*kChannelMembers[static_cast<int>(edit)]); }

std::uint8_t Console::Channel(ChannelEdit edit) const { return this->*kChannelMembers[static_cast<int>(edit)]; }

// Reading is not all or nothing. With "12" in PGM and "300" in PST, m_byPgm is already 12 when PST
// is refused, and PST, Aux1 and Aux2 keep their old values.
bool Console::UpdateData(bool saveAndValidate) {
  for (const DestinationEntry& destination : kDestinations) {
    std::uint8_t* member = Member(destination.edit);
    if (!saveAndValidate) {
      view_.SetChannelEditText(destination.edit, std::to_string(*member));
      continue;
    }
    const auto value = ReadChannelNumber(view_.ChannelEditText(destination.edit));
    if (!value) {
      Message(MSG_ENTER_BYTE);
      view_.FocusChannelEdit(destination.edit);
      return false;
    }
    *member = *value;
  }
  return true;
}

void Console::EnableControls(bool enable) {
  // The edits, the lists and the buttons that need an open port. "TAKE ALL",
  // "TX_START", "Set All Lock", "Cancel All Lock" and the two "New Get"
  // buttons are not among them and stay pressable; their exchange then fails
  // at the port.
  for (const auto& destination : kDestinations) view_.EnableControl(destination.editControl, enable);
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    if (kOperations[i].needsOpenPort) view_.EnableControl(kOperations[i].controlId, enable);
  }
  for (const auto& control : kNoYesListControls) view_.EnableControl(control.controlId, enable);
}

// The first entry, index 0, gives COM1.
Outcome Console::OnOpenCom() {
  // No selection gives device number 0, which names no device.
  return OpenCom(ComDeviceName(view_.ComListSelection() + 1));
}

Outcome Console::OpenCom(const std::string& device) {
  lastMessage_.clear();
  m_comm.Close();
  device_ = ResolveDeviceName(device);
  portFailure_ = PortFailure::None;
  if (!m_comm.Open(device)) {
    portFailure_ = PortFailure::Opening;
    // Kept apart from the port's last error, which the next exchange resets to 0, so OpenFailure
    // can still explain this opening later.
    portFailureError_ = PortError();
    Message(MSG_OPEN_FAILED);
    EnableControls(false);
    RecordPortStep("Open Com", device_ + ": " + PortFailureReason(), true);
    return Outcome::PortFailed;
  }
  if (!ApplyLineSettings(m_comm)) {
    portFailure_ = PortFailure::Settings;
    portFailureError_ = PortError();
    Message(MSG_SETTINGS_FAILED);
    EnableControls(false);
    RecordPortStep("Open Com", device_ + ": line settings refused: " + PortFailureReason(), true);
    return Outcome::PortFailed;
  }
  EnableControls(true);
  // Runs before the success message. If the log cannot be created, that message is the first and
  // becomes the record's outcome, yet the result is still PortOpened.
  if (logFileEnabled_) OpenLogStep();
  Message(MSG_OPEN_SUCCEEDED);
  RecordPortStep("Open Com", "opened " + device_, false);
  return Outcome::PortOpened;
}

Outcome Console::OpenPort(const std::string& port, const PortGuard& guard) {
  const std::string device = ExpandComName(port);
  if (guard.refuseSystemConsole) {
    // The resolved name is compared, so a COM name that leads to a console is caught as well. A
    // refusal returns before OpenCom, leaving a port that is already open as it was.
    device_ = ResolveDeviceName(device);
    // The kernel's messages and a login may run on it: taking it over
    // would garble both, and the switcher would get neither.
    if (IsSystemConsole(device_, guard.consoles)) {
      portFailure_ = PortFailure::SystemConsole;
      return Outcome::PortFailed;
    }
  }
  return OpenCom(device);
}

std::string Console::PortFailureReason() const {
  return DescribePortFailure(watch_, device_, portFailureError_);
}

std::string Console::OpenFailure(const std::string& lineName) const {
  switch (portFailure_) {
    case PortFailure::None:
      return "";
    case PortFailure::SystemConsole:
      return lineName + " is the system's console; not opened";
    case PortFailure::Settings:
      return lineName + " opened, but its line settings (38400 baud, 8 data bits, no parity, 1 stop bit) " +
             "could not be set: " + PortFailureReason();
    case PortFailure::Opening:
      break;
  }
  return "cannot open " + lineName + ": " + PortFailureReason();
}

std::string Console::LineFailure() const {
  // The watch is reset before each exchange, so a failure it holds belongs to the latest one.
  if (watch_.Failed()) return DescribeLineFailure(watch_, watch_.FailedTransfer(), watch_.FailedError());
  return watch_.ErrorText(PortError());
}

std::int64_t Console::NextTimerDeadline() const {
  return programView_ ? programView_->NextDeadline() : -1;
}

void Console::ServeTimers(std::int64_t nowMs) {
  if (!programView_) return;
  for (const unsigned id : programView_->DueTimers(nowMs)) OnTimer(id);
}

Outcome Console::OnCloseCom() {
  lastMessage_.clear();
  m_comm.Close();
  EnableControls(false);
  // Stopped before the log closes, as a later rotation tick would create a new file.
  view_.KillTimer(LOG_ROTATE_TIMER);
  log_->Close();
  Message(MSG_CLOSED);
  RecordPortStep("Close Com", "closed", false);
  return Outcome::PortClosed;
}

void Console::RecordPortStep(const char* operation, const std::string& meaning, bool failed) {
  TrafficRecord record;
  record.time = TrafficTimeNow();
  record.operation = operation;
  record.wireMs = 0;
  record.outcome = lastMessage_;
  record.meaning = meaning;
  record.failed = failed;
  traffic_.Add(std::move(record));
}

// Closing first makes a repeated opening start a new log. When creation fails, neither timer is
// started here.
void Console::OpenLogStep() {
  log_->Close();
  if (!log_->Create()) {
    Message(MSG_LOG_CREATE_FAILED);
    return;
  }
  view_.SetTimer(LOG_ROTATE_TIMER, LOG_ROTATE_PERIOD_MS);
  view_.SetTimer(LOG_FLUSH_TIMER, LOG_FLUSH_PERIOD_MS);
}

// A failed creation leaves the rotation timer alone, so its next tick tries again.
void Console::RotateLogStep() {
  log_->Close();
  if (!log_->Create()) Message(MSG_LOG_CREATE_FAILED);
}

void Console::OnTimer(unsigned id) {
  if (id == LOG_ROTATE_TIMER) {
    RotateLogStep();
  } else if (id == LOG_FLUSH_TIMER) {
    log_->Flush();
  }
}
