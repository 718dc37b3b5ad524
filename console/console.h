// The console core: the state the operator works on, the request/reply
// exchange, the reply handling, every operation behind the window's buttons,
// port opening and closing and the log timers. It knows no widget; it speaks
// to its window only through ConsoleView.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "console/console_view.h"
#include "protocol/requests.h"
#include "serial/comm.h"

// How the last operation ended; the command-line client's exit status.
enum class Outcome {
  None,          // nothing ran yet
  Accepted,      // ACK_BYTE
  Refused,       // NAK_BYTE
  Report,        // a recognised report
  Invalid,       // a validation message; nothing sent
  WriteFailed,
  ReadFailed,
  Unrecognised,  // reply bytes that are no answer or report
  PortFailed,    // the port could not be opened or configured
};

enum class WriteRoute { Whole, Chunked };

class Console {
 public:
  explicit Console(ConsoleView& view, SerialPlatform& platform = DefaultSerialPlatform());
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Window services built on the view ---
  // true: read the four channel edits into the members by the reading rule
  // (stops at the first refused edit, with its message); false: show the
  // members in the edits.
  bool UpdateData(bool saveAndValidate);

  // --- Exchange and reply handling ---
  // Purge, write, read exactly the request's reply length, hand the bytes to
  // HandleReply, then log the operation's text (formatted now). Exactly one
  // message per exchange; nothing logged after a write or read failure.
  void ExchangeRequest(const Request& request, WriteRoute route, const std::function<std::string()>& logText);
  // 1 when the reply was recognised and applied (a refusal included), else 0.
  int HandleReply(std::uint32_t length, const std::uint8_t* bytes);

  // --- Port, controls and log ---
  void OnOpenCom();                          // opens \\.\COM<selection + 1>
  void OpenCom(const std::string& device);   // the same steps for any device name
  void OnCloseCom();
  void EnableControls(bool enable);
  void OnTimer(unsigned id);

  // --- Operations (one per button) ---
  void OnGetAll();
  void OnGetPgm();
  void OnSetPgm();
  void OnGetPst();
  void OnSetPst();
  void OnTake();
  void OnTakeAll();
  void OnTxStart();
  void OnGetAux1();
  void OnSetAux1();
  void OnGetAux2();
  void OnSetAux2();
  void OnNewGetAux1();
  void OnNewGetAux2();
  void OnGetBypass();
  void OnSetBypass();
  void OnGetDestLocks();
  void OnGetAuxAttach();
  void OnSetPgmLock();
  void OnSetPstLock();
  void OnSetAux1Lock();
  void OnSetAux2Lock();
  void OnSetAllLocks();
  void OnCancelAllLocks();
  void SetDestLock(std::uint8_t destinationIndex, std::uint8_t selection);

  Outcome LastOutcome() const { return outcome_; }
  // For scripted runs that want no log file: opening the port then creates
  // none and starts no log timer.
  void DisableLogFile() { logFileEnabled_ = false; }

  // --- Console state ---
  std::uint8_t m_byPgm = 0;
  std::uint8_t m_byPst = 0;
  std::uint8_t m_byAux1 = 0;
  std::uint8_t m_byAux2 = 0;
  TAVO_WindowsComm m_comm;
  std::FILE* m_pLogFile = nullptr;

 private:
  // A set request for one channel member: refresh, validate, send.
  void SetChannel(std::uint8_t& member, std::uint8_t destinationIndex, const char* rangeMessage,
                  const char* logFormat);
  // A request with no input, written whole, with a fixed log text.
  void Send(const Request& request, const char* logText);
  // The low byte of a list's selection (none becomes 255).
  std::uint8_t SelectionByte(NoYesList list);
  void Message(const std::string& text) { view_.ShowMessage(text); }
  void Log(const std::string& text);
  void OpenLogStep();
  void RotateLogStep();

  ConsoleView& view_;
  Outcome outcome_ = Outcome::None;
  bool logFileEnabled_ = true;
};

// The buttons: control id, the client's operation name and the handler.
struct OperationEntry {
  int controlId;
  const char* name;
  void (Console::*handler)();
};

extern const OperationEntry kOperations[];
extern const std::size_t kOperationCount;

const OperationEntry* FindOperation(const std::string& name);
