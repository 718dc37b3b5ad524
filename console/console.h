// The console core: the state the operator works on, the request/reply
// exchange, the reply handling, every operation behind the window's buttons,
// port opening and closing and the log timers. It knows no widget; it speaks
// to its window only through ConsoleView, and to its log only through
// OperationLog.
//
// A window presses its buttons, and the console reads the edits and lists
// as the window's operations do. A program (the service, the command
// line's check) has no window: it calls the typed operations with its
// values and gets an OperationResult, and serves the log's timers itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ports/default_platform.h"
#include "console/port_opening.h"
#include "console/console_view.h"
#include "console/destinations.h"
#include "console/operation_result.h"
#include "console/traffic.h"
#include "log/operation_log.h"
#include "protocol/requests.h"
#include "serial/comm.h"
#include "serial/line_watch_platform.h"

enum class WriteRoute { Whole, Chunked };

class Console;
class ProgramView;

// The buttons: control id, the client's operation name (none for "Open Com"
// and "Close Com", which the client runs by itself), the handler, whether
// the button needs an open port to be enabled, and the reply a switcher
// gives it: REPLY_ACK for a set, the report's kind for a read (REPLY_NONE
// for the port's two).
struct OperationEntry {
  int controlId;
  const char* name;
  const char* label;  // the button, by its row: "PGM Set"
  Outcome (Console::*handler)();
  bool needsOpenPort;
  int reply;
};

extern const OperationEntry kOperations[];
extern const std::size_t kOperationCount;

// The entry of a named operation, or nullptr.
const OperationEntry* FindOperation(const std::string& name);
// The entry of a button, or nullptr.
const OperationEntry* FindControlOperation(int controlId);

class Console {
 public:
  // `log` may be null: the console then keeps its own log file.
  explicit Console(ConsoleView& view, SerialPlatform& platform = DefaultSerialPlatform(),
                   OperationLog* log = nullptr);
  // A program's console, with no window: messages go only into the
  // results, and the log's timers are deadlines the program serves.
  explicit Console(SerialPlatform& platform, OperationLog* log = nullptr);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // What a view calls when a button is pressed: runs its handler, unless
  // another handler is still running (one of its messages is open), in which
  // case nothing happens and the result is Busy. Unknown ids are Busy too.
  Outcome Press(int controlId);
  Outcome Run(const OperationEntry& operation);

  // --- Window services built on the view ---
  // true: read the four channel edits into the members by the reading rule
  // (stops at the first refused edit, with its message); false: show the
  // members in the edits.
  bool UpdateData(bool saveAndValidate);

  // --- Exchange and reply handling ---
  // Purge, write, read exactly the request's reply length, hand the bytes to
  // ApplyReply (what HandleReply does, keeping how the reply ended), then
  // log the operation's text (formatted now). Exactly one
  // message per exchange; nothing logged after a write or read failure.
  // Busy, touching nothing, when called inside another exchange.
  Outcome ExchangeRequest(const Request& request, WriteRoute route, const std::function<std::string()>& logText);
  // What arrives within `waitUs` after an exchange: bytes a device sends
  // behind its reply, added to the exchange's traffic record as late bytes.
  // Empty on a closed port or a failed line. (The next exchange counts what
  // came later in the same way before it purges the line.)
  TrafficBytes BytesAfterReply(std::uint32_t waitUs);
  // 1 when the reply was recognised and applied (a refusal included), else 0.
  int HandleReply(std::uint32_t length, const std::uint8_t* bytes);

  // --- Port, controls and log ---
  Outcome OnOpenCom();                          // opens \\.\COM<selection + 1>
  Outcome OpenCom(const std::string& device);   // the same steps for any device name
  Outcome OnCloseCom();
  void EnableControls(bool enable);
  void OnTimer(unsigned id);
  // For scripted runs that want no log file: opening the port then creates
  // none and starts no log timer.
  void DisableLogFile() { logFileEnabled_ = false; }
  // The folder log files are created in, made when first needed; empty for
  // the working directory.
  void SetLogFolder(const std::string& folder) { log_->SetFolder(folder); }
  std::string LogFolder() const { return log_->Folder(); }

  // --- Operations (one per button) ---
  Outcome OnGetAll();
  Outcome OnGetPgm();
  Outcome OnSetPgm();
  Outcome OnGetPst();
  Outcome OnSetPst();
  Outcome OnTake();
  Outcome OnTakeAll();
  Outcome OnTxStart();
  Outcome OnGetAux1();
  Outcome OnSetAux1();
  Outcome OnGetAux2();
  Outcome OnSetAux2();
  Outcome OnNewGetAux1();
  Outcome OnNewGetAux2();
  Outcome OnGetBypass();
  Outcome OnSetBypass();
  Outcome OnGetDestLocks();
  Outcome OnGetAuxAttach();
  Outcome OnSetPgmLock();
  Outcome OnSetPstLock();
  Outcome OnSetAux1Lock();
  Outcome OnSetAux2Lock();
  Outcome OnSetAllLocks();
  Outcome OnCancelAllLocks();
  Outcome SetDestLock(std::uint8_t destinationIndex, std::uint8_t selection);

  // --- A program's typed operations (no window in between) ---
  // Each runs as its button does, with the same validation, request, log
  // line, message and traffic record, but takes its values as arguments;
  // Busy, touching nothing, while another operation runs.
  OperationResult Read(StateRead read);
  // One destination's crosspoint, as its Get button asks for it: a
  // crosspoint report in which the others name no source.
  OperationResult ReadCrosspoint(Destination destination);
  OperationResult SetCrosspoint(Destination destination, std::uint8_t source);
  OperationResult Take(std::uint8_t pgm, std::uint8_t pst);
  OperationResult TakeAll(const std::uint8_t (&sources)[kDestinationCount]);
  OperationResult TxStart();
  OperationResult SetBypass(bool on);
  OperationResult SetLock(Destination destination, bool locked);
  OperationResult SetAllLocks();
  OperationResult CancelAllLocks();
  // The channels the console holds, by Destination, as a window's edits
  // give them: a set of channels writes its own there, and a report that
  // names no source for a destination (a 0) leaves that one as it is.
  void HoldChannels(const std::uint8_t (&channels)[kDestinationCount]);

  // The port as --port takes it: "COM<n>" in any letter case, "\\.\COM<n>", a
  // device or a network address. Opens it as "Open Com" does, unless
  // `guard` refuses it (PortFailed, with no record and no message).
  Outcome OpenPort(const std::string& port, const PortGuard& guard = {});
  // What the last opening resolved its port to: "/dev/ttyS0" for COM1.
  const std::string& Device() const { return device_; }
  // Why the last opening failed, naming the line `lineName` as the program
  // names it: "cannot open COM1 (/dev/ttyS0): no such device (...)".
  std::string OpenFailure(const std::string& lineName) const;
  // Why the line failed in the last exchange: the transfer that failed
  // ("write timed out", "read failed: ...") when one did, else the port's
  // last error in the system's words.
  std::string LineFailure() const;

  // A program's log timers: the earliest deadline (a MonotonicMs reading),
  // or -1 when none runs; and serving those due at `nowMs`. Nothing for a
  // window's console, whose window runs them.
  std::int64_t NextTimerDeadline() const;
  void ServeTimers(std::int64_t nowMs);

  // --- The line's traffic: a record per exchange, opening and closing ---
  TrafficLog& Traffic() { return traffic_; }

  // --- Reading the state ---
  std::uint8_t Channel(ChannelEdit edit) const;
  bool PortIsOpen() const { return m_comm.IsOpen(); }
  // The system error code of the port's most recent failed call.
  std::uint32_t PortError() const { return m_comm.m_dwLastError; }
  const SerialPlatform& Platform() { return m_comm.Platform(); }

 private:
  struct ReportCase;
  static const ReportCase kReportCases[];
  // The channel members in the order of the edits: PGM, PST, Aux1, Aux2.
  static std::uint8_t Console::* const kChannelMembers[CHANNEL_EDIT_COUNT];

  // The operations behind both paths. The values are read when the log
  // line is written, after the reply was applied: a window's are its
  // channel members.
  Outcome SetChannel(const std::uint8_t& source, const DestinationEntry& destination);
  Outcome TakeChannels(const std::uint8_t& pgm, const std::uint8_t& pst);
  Outcome TakeAllChannels(const std::uint8_t& pgm, const std::uint8_t& pst, const std::uint8_t& aux1,
                          const std::uint8_t& aux2);
  Outcome SetBypassSelection(std::uint8_t selection);
  // A typed operation: runs `operation` as the button `controlId` would be
  // run, and gives its result.
  OperationResult RunTyped(int controlId, const std::function<Outcome()>& operation);
  // Why the port did not open, in the operator's words.
  std::string PortFailureReason() const;
  // A request with no input, written whole, with a fixed log text.
  Outcome Send(const Request& request, const char* logText);
  // The low byte of a list's selection (none becomes 255).
  std::uint8_t SelectionByte(NoYesList list);
  // Applies a recognised reply (log line, window, message); Unrecognised
  // for anything else, with nothing done.
  Outcome ApplyReply(std::uint32_t length, const std::uint8_t* bytes);
  std::string ApplyCrosspoints(const std::uint8_t* data);
  std::string ApplyLocks(const std::uint8_t* data);
  std::string ApplyBypass(const std::uint8_t* data);
  std::string ApplyAttach(const std::uint8_t* data);
  std::uint8_t* Member(ChannelEdit edit);
  void Message(const std::string& text) {
    if (lastMessage_.empty()) lastMessage_ = text;
    view_.ShowMessage(text);
  }
  // Before an exchange: its own message and errors, and the late bytes of
  // the last one counted before the purge.
  void PrepareLine();
  // The bytes waiting on the line, and those arriving within `waitUs`.
  TrafficBytes BytesWaiting(std::uint32_t waitUs);
  // A record of the port's opening or closing, with the message just shown.
  void RecordPortStep(const char* operation, const std::string& meaning, bool failed);
  void Log(const std::string& text) { log_->WriteLine(text); }
  // The exchange's line, marked as cut short, when a stop ended it.
  void LogIfStopped(const std::function<std::string()>& logText);
  void OpenLogStep();
  void RotateLogStep();

  // --- Console state ---
  std::uint8_t m_byPgm = 0;
  std::uint8_t m_byPst = 0;
  std::uint8_t m_byAux1 = 0;
  std::uint8_t m_byAux2 = 0;
  // Under the port: notes the first transfer of an exchange that failed.
  LineWatchPlatform watch_;
  TAVO_WindowsComm m_comm;
  std::unique_ptr<OperationLog> ownLog_;
  OperationLog* log_;  // the log file's steps; the stream lives in it

  std::unique_ptr<ProgramView> programView_;  // a program's console only
  ConsoleView& view_;
  TrafficLog traffic_;
  std::optional<SwitcherReport> report_;  // what the last reply reported
  // The last opening: the device, and how it failed.
  enum class PortFailure { None, Opening, Settings, SystemConsole };
  std::string device_;
  PortFailure portFailure_ = PortFailure::None;
  std::uint32_t portFailureError_ = 0;
  const char* operation_ = "";  // the label of the operation running
  std::string lastMessage_;     // the first message since it was cleared
  bool logFileEnabled_ = true;
  bool running_ = false;     // a handler is running
  bool exchanging_ = false;  // an exchange is running
};
