#include "console/console.h"
#include "console/text_format.h"
#include "protocol/reply_decoder.h"

// What a recognised reply does: apply its data to the state and the window
// (giving the log text), or log a fixed text; then its message.
struct Console::ReportCase {
  std::int32_t kind;
  std::string (Console::*apply)(const std::uint8_t* data);
  const char* logText;  // when there is nothing to apply
  const char* message;
  Outcome outcome;
};

const Console::ReportCase Console::kReportCases[] = {
    {REPLY_ACK, nullptr, "[Resp]  Set Succeed.", "Set Succeed.", Outcome::Accepted},
    {REPLY_NAK, nullptr, "[Error] ****Set Error***.", "Set Error.", Outcome::Refused},
    {REPLY_CROSSPOINT, &Console::ApplyCrosspoints, nullptr, "Get Crosspoint Info Succeed.", Outcome::Report},
    {REPLY_DEST_LOCK, &Console::ApplyLocks, nullptr, "Get Dest Lock Info Succeed.", Outcome::Report},
    {REPLY_BYPASS, &Console::ApplyBypass, nullptr, "Get Bypass Info Succeed.", Outcome::Report},
    {REPLY_AUX_ATTACH, &Console::ApplyAttach, nullptr, "Get Aux Att Info Succeed.", Outcome::Report},
};

namespace {

// Shortest reply the decoder is asked about; shorter ones (but a single
// ACK_BYTE or NAK_BYTE) are never recognised.
constexpr std::uint32_t kShortestDecodedReply = 7;

}  // namespace

std::string Console::ApplyCrosspoints(const std::uint8_t* data) {
  // A 0 names no valid source: that member keeps its value.
  SwitcherReport report;
  report.kind = StateRead::Crosspoints;
  for (int i = 0; i < CHANNEL_EDIT_COUNT; ++i) {
    if (data[i] != 0) this->*kChannelMembers[i] = data[i];
    report.crosspoints[i] = this->*kChannelMembers[i];
  }
  report_ = report;
  return Format("[Resp]  Get CrossPoint Succeed[%d,%d,%d,%d]", m_byPgm, m_byPst, m_byAux1, m_byAux2);
}

std::string Console::ApplyLocks(const std::uint8_t* data) {
  SwitcherReport report;
  report.kind = StateRead::DestLocks;
  for (const DestinationEntry& destination : kDestinations) {
    const bool locked = (data[0] & destination.mask) != 0;
    report.locks[static_cast<int>(destination.destination)] = locked;
    view_.SelectListEntry(destination.lockList, locked ? 1 : 0);
  }
  report_ = report;
  return Format("[Resp]  Get DestLock Succeed[%d]", data[0]);
}

std::string Console::ApplyBypass(const std::uint8_t* data) {
  SwitcherReport report;
  report.kind = StateRead::Bypass;
  report.bypass = data[0] == 1;  // the list's "Yes"
  report_ = report;
  view_.SelectListEntry(NoYesList::Bypass, data[0]);
  return Format("[Resp]  Get Bypass Status Succeed[%d]", data[0]);
}

std::string Console::ApplyAttach(const std::uint8_t* data) {
  SwitcherReport report;
  report.kind = StateRead::AuxAttach;
  report.auxAttach[0] = data[0] == 1;
  report.auxAttach[1] = data[1] == 1;
  report_ = report;
  view_.SelectListEntry(NoYesList::Aux1Att, data[0]);
  view_.SelectListEntry(NoYesList::Aux2Att, data[1]);
  return "[Resp]  Get Aux Attached Mode Succeed.";
}

Outcome Console::ApplyReply(std::uint32_t length, const std::uint8_t* bytes) {
  ReplyInfo info{REPLY_NONE, {0, 0, 0, 0}};
  if (length >= kShortestDecodedReply) {
    DecodeReply(length, bytes, &info);
  } else if (length == 1 && bytes[0] == ACK_BYTE) {
    info.kind = REPLY_ACK;
  } else if (length == 1 && bytes[0] == NAK_BYTE) {
    info.kind = REPLY_NAK;
  }
  // Any other single byte is never a report, nor is anything shorter.

  for (const ReportCase& c : kReportCases) {
    if (c.kind != info.kind) continue;
    std::string logText = c.logText != nullptr ? c.logText : "";
    if (c.apply != nullptr) {
      logText = (this->*c.apply)(info.data);
      UpdateData(false);
    }
    Log(logText);
    Message(c.message);
    return c.outcome;
  }
  return Outcome::Unrecognised;
}

int Console::HandleReply(std::uint32_t length, const std::uint8_t* bytes) {
  return ApplyReply(length, bytes) == Outcome::Unrecognised ? 0 : 1;
}
