/*
 * Runs the operator's button presses against the serial port and keeps the controls, the log file
 * and the traffic record in step with it. Press finds the operation by control id and Run calls
 * its handler. OpenCom closes, opens and configures the port, then enables the controls and starts
 * the log; OnCloseCom closes port and log again, and OnTimer rotates and flushes the log in
 * between. Message keeps the first text since lastMessage_ was cleared and RecordPortStep copies
 * it, so a step's message must be shown before the step is recorded.
 */
#include "console/console.h"

#include "console/channel_text.h"
#include "console/controls.h"
#include "console/messages.h"
#include "console/scoped_flag.h"
#include "log/log_file.h"
#include "ports/port_failure.h"
#include "ports/device_name.h"

bool Succeeded(Outcome outcome) {
  switch (outcome) {
    case Outcome::Accepted:
    case Outcome::Report:
    case Outcome::PortOpened:
    case Outcome::PortClosed:
      return true;
    // An outcome added later counts as failed until it is listed above.
    default:
      return false;
  }
}


// log_ may take its pointer from ownLog_, so ownLog_ must stay declared before log_ in the class.
Console::Console(ConsoleView& view, SerialPlatform& platform, OperationLog* log)
    : m_comm(platform),
      ownLog_(log == nullptr ? std::make_unique<LogFile>() : nullptr),
      log_(log == nullptr ? ownLog_.get() : log),
      view_(view) {}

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
  // ExchangeRequest copies this label into its traffic record.
  operation_ = operation.label;
  return (this->*operation.handler)();
}

// Indexed by the ChannelEdit value in Member and Channel, so the order must match that enum.
std::uint8_t Console::* const Console::kChannelMembers[CHANNEL_EDIT_COUNT] = {
    &Console::m_byPgm, &Console::m_byPst, &Console::m_byAux1, &Console::m_byAux2};

std::uint8_t* Console::Member(ChannelEdit edit) { return &(this->*kChannelMembers[static_cast<int>(edit)]); }

std::uint8_t Console::Channel(ChannelEdit edit) const { return this->*kChannelMembers[static_cast<int>(edit)]; }

// Reading is not all or nothing: if the Aux1 edit is refused, the PGM and PST members already hold
// their new values.
bool Console::UpdateData(bool saveAndValidate) {
  for (const ChannelEditControl& control : kChannelEditControls) {
    std::uint8_t* member = Member(control.edit);
    if (!saveAndValidate) {
      view_.SetChannelEditText(control.edit, std::to_string(*member));
      continue;
    }
    const auto value = ReadChannelNumber(view_.ChannelEditText(control.edit));
    if (!value) {
      Message(MSG_ENTER_BYTE);
      view_.FocusChannelEdit(control.edit);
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
  for (const auto& control : kChannelEditControls) view_.EnableControl(control.controlId, enable);
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    if (kOperations[i].needsOpenPort) view_.EnableControl(kOperations[i].controlId, enable);
  }
  for (const auto& control : kNoYesListControls) view_.EnableControl(control.controlId, enable);
}

Outcome Console::OnOpenCom() {
  // No selection gives device number 0, which names no device.
  return OpenCom(ComDeviceName(view_.ComListSelection() + 1));
}

Outcome Console::OpenCom(const std::string& device) {
  lastMessage_.clear();
  m_comm.Close();
  // Resolved separately for the records and failure texts; Open is given the name as it came.
  const std::string resolved = ResolveDeviceName(device);
  if (!m_comm.Open(device)) {
    Message(MSG_OPEN_FAILED);
    EnableControls(false);
    RecordPortStep("Open Com", resolved + ": " + DescribePortFailure(m_comm.Platform(), resolved, PortError()), true);
    return Outcome::PortFailed;
  }
  if (!ApplyLineSettings(m_comm)) {
    Message(MSG_SETTINGS_FAILED);
    EnableControls(false);
    RecordPortStep("Open Com",
                   resolved + ": line settings refused: " + DescribePortFailure(m_comm.Platform(), resolved, PortError()),
                   true);
    return Outcome::PortFailed;
  }
  EnableControls(true);
  if (logFileEnabled_) OpenLogStep();
  Message(MSG_OPEN_SUCCEEDED);
  RecordPortStep("Open Com", "opened " + resolved, false);
  return Outcome::PortOpened;
}

Outcome Console::OnCloseCom() {
  lastMessage_.clear();
  m_comm.Close();
  EnableControls(false);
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
  // Opening and closing exchange no bytes with the device, so there is no wire time.
  record.wireMs = 0;
  record.outcome = lastMessage_;
  record.meaning = meaning;
  record.failed = failed;
  traffic_.Add(std::move(record));
}

void Console::OpenLogStep() {
  log_->Close();
  if (!log_->Create()) {
    Message(MSG_LOG_CREATE_FAILED);
    return;
  }
  view_.SetTimer(LOG_ROTATE_TIMER, LOG_ROTATE_PERIOD_MS);
  view_.SetTimer(LOG_FLUSH_TIMER, LOG_FLUSH_PERIOD_MS);
}

// Sets no timer, since the one that led here was started by OpenLogStep. After a failed Create the
// next rotation tries again.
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
