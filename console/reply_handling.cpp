#include "console/console.h"
#include "console/text_format.h"
#include "protocol/reply_decoder.h"

namespace {

// The destination lock report's bits, in the order the lists are set.
struct LockBit {
  std::uint8_t mask;
  NoYesList list;
};
constexpr LockBit kLockBits[] = {
    {DEST_PGM, NoYesList::PgmLock},
    {DEST_PST, NoYesList::PstLock},
    {DEST_AUX1, NoYesList::Aux1Lock},
    {DEST_AUX2, NoYesList::Aux2Lock},
};

// Shortest reply the decoder is asked about; shorter ones (but a single
// ACK_BYTE or NAK_BYTE) are never recognised.
constexpr std::uint32_t kShortestDecodedReply = 7;

}  // namespace

int Console::HandleReply(std::uint32_t length, const std::uint8_t* bytes) {
  ReplyInfo info{REPLY_NONE, {0, 0, 0, 0}};
  if (length >= kShortestDecodedReply) {
    DecodeReply(length, bytes, &info);
  } else if (length == 1) {
    if (bytes[0] == ACK_BYTE) {
      info.kind = REPLY_ACK;
    } else if (bytes[0] == NAK_BYTE) {
      info.kind = REPLY_NAK;
    } else {
      DecodeReply(length, bytes, &info);  // one byte is never a report
    }
  }

  switch (info.kind) {
    case REPLY_ACK:
      outcome_ = Outcome::Accepted;
      Log("[Resp]  Set Succeed.");
      Message("Set Succeed.");
      return 1;
    case REPLY_NAK:
      outcome_ = Outcome::Refused;
      Log("[Error] ****Set Error***.");
      Message("Set Error.");
      return 1;
    case REPLY_CROSSPOINT: {
      // A 0 names no valid source: that member keeps its value.
      std::uint8_t* members[] = {&m_byPgm, &m_byPst, &m_byAux1, &m_byAux2};
      for (int i = 0; i < 4; ++i) {
        if (info.data[i] != 0) *members[i] = info.data[i];
      }
      UpdateData(false);
      outcome_ = Outcome::Report;
      Log(Format("[Resp]  Get CrossPoint Succeed[%d,%d,%d,%d]", m_byPgm, m_byPst, m_byAux1, m_byAux2));
      Message("Get Crosspoint Info Succeed.");
      return 1;
    }
    case REPLY_DEST_LOCK:
      for (const LockBit& bit : kLockBits) view_.SelectListEntry(bit.list, (info.data[0] & bit.mask) ? 1 : 0);
      UpdateData(false);
      outcome_ = Outcome::Report;
      Log(Format("[Resp]  Get DestLock Succeed[%d]", info.data[0]));
      Message("Get Dest Lock Info Succeed.");
      return 1;
    case REPLY_BYPASS:
      view_.SelectListEntry(NoYesList::Bypass, info.data[0]);
      UpdateData(false);
      outcome_ = Outcome::Report;
      Log(Format("[Resp]  Get Bypass Status Succeed[%d]", info.data[0]));
      Message("Get Bypass Info Succeed.");
      return 1;
    case REPLY_AUX_ATTACH:
      view_.SelectListEntry(NoYesList::Aux1Att, info.data[0]);
      view_.SelectListEntry(NoYesList::Aux2Att, info.data[1]);
      UpdateData(false);
      outcome_ = Outcome::Report;
      Log("[Resp]  Get Aux Attached Mode Succeed.");
      Message("Get Aux Att Info Succeed.");
      return 1;
    default:
      return 0;
  }
}
