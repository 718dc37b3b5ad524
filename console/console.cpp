#include "console/console.h"

#include "console/channel_text.h"
#include "console/control_ids.h"
#include "console/messages.h"
#include "log/log_file.h"

namespace {

// Controls that need an open port. "TAKE ALL", "TX_START", "Set All Lock",
// "Cancel All Lock" and the two "New Get" buttons are not among them and stay
// pressable; their exchange then fails at the port.
constexpr int kSwitchedControls[] = {
    IDC_PGM_EDIT,       IDC_PST_EDIT,      IDC_AUX1_EDIT,      IDC_AUX2_EDIT,      IDC_GET_ALL,
    IDC_TAKE,           IDC_PGM_GET,       IDC_PGM_SET,        IDC_PST_GET,        IDC_PST_SET,
    IDC_AUX1_GET,       IDC_AUX1_SET,      IDC_AUX2_GET,       IDC_AUX2_SET,       IDC_BYPASS_LIST,
    IDC_BYPASS_GET,     IDC_BYPASS_SET,    IDC_PGM_LOCK_LIST,  IDC_PST_LOCK_LIST,  IDC_AUX1_LOCK_LIST,
    IDC_AUX2_LOCK_LIST, IDC_GET_DEST_LOCKS, IDC_PGM_LOCK_SET,  IDC_PST_LOCK_SET,   IDC_AUX1_LOCK_SET,
    IDC_AUX2_LOCK_SET,  IDC_AUX1_ATT_LIST, IDC_AUX2_ATT_LIST,  IDC_GET_AUX_ATTACH, IDC_CLOSE_COM,
};

constexpr ChannelEdit kEditOrder[] = {ChannelEdit::Pgm, ChannelEdit::Pst, ChannelEdit::Aux1, ChannelEdit::Aux2};

}  // namespace

Console::Console(ConsoleView& view, SerialPlatform& platform) : m_comm(platform), view_(view) {}

void Console::Log(const std::string& text) { WriteLogLine(m_pLogFile, text.c_str()); }

bool Console::UpdateData(bool saveAndValidate) {
  std::uint8_t* members[] = {&m_byPgm, &m_byPst, &m_byAux1, &m_byAux2};
  for (int i = 0; i < 4; ++i) {
    if (!saveAndValidate) {
      view_.SetChannelEditText(kEditOrder[i], std::to_string(*members[i]));
      continue;
    }
    const auto value = ReadChannelNumber(view_.ChannelEditText(kEditOrder[i]));
    if (!value) {
      Message(MSG_ENTER_BYTE);
      view_.FocusChannelEdit(kEditOrder[i]);
      return false;
    }
    *members[i] = *value;
  }
  return true;
}

void Console::EnableControls(bool enable) {
  for (int id : kSwitchedControls) view_.EnableControl(id, enable);
}

void Console::OnOpenCom() {
  // No selection gives device number 0, which names no device.
  OpenCom("\\\\.\\COM" + std::to_string(view_.ComListSelection() + 1));
}

void Console::OpenCom(const std::string& device) {
  m_comm.Close();
  if (!m_comm.Open(device)) {
    outcome_ = Outcome::PortFailed;
    Message(MSG_OPEN_FAILED);
    EnableControls(false);
    return;
  }
  if (!ApplyLineSettings(m_comm)) {
    outcome_ = Outcome::PortFailed;
    Message(MSG_SETTINGS_FAILED);
    EnableControls(false);
    return;
  }
  EnableControls(true);
  if (logFileEnabled_) OpenLogStep();
  Message(MSG_OPEN_SUCCEEDED);
}

void Console::OnCloseCom() {
  m_comm.Close();
  EnableControls(false);
  view_.KillTimer(LOG_ROTATE_TIMER);
  CloseLogFile(&m_pLogFile);
  Message(MSG_CLOSED);
}

void Console::OpenLogStep() {
  CloseLogFile(&m_pLogFile);
  if (!CreateLogFile(&m_pLogFile, LOG_FILE_PREFIX)) {
    Message(MSG_LOG_CREATE_FAILED);
    return;
  }
  view_.SetTimer(LOG_ROTATE_TIMER, LOG_ROTATE_PERIOD_MS);
  view_.SetTimer(LOG_FLUSH_TIMER, LOG_FLUSH_PERIOD_MS);
}

void Console::RotateLogStep() {
  CloseLogFile(&m_pLogFile);
  if (!CreateLogFile(&m_pLogFile, LOG_FILE_PREFIX)) Message(MSG_LOG_CREATE_FAILED);
}

void Console::OnTimer(unsigned id) {
  if (id == LOG_ROTATE_TIMER) {
    RotateLogStep();
  } else if (id == LOG_FLUSH_TIMER && m_pLogFile != nullptr) {
    std::fflush(m_pLogFile);
  }
}
