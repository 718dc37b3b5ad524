#include <vector>

#include "console/console.h"
#include "console/messages.h"
#include "console/scoped_flag.h"
#include "platform/clock.h"
#include "serial/stoppable_serial_platform.h"

Outcome Console::ExchangeRequest(const Request& request, WriteRoute route,
                                 const std::function<std::string()>& logText) {
  // One exchange at a time on the line: a view that re-enters the console
  // from a message must not start another one inside it.
  if (exchanging_) return Outcome::Busy;
  const ScopedFlag exchanging(exchanging_);
  PrepareLine();

  TrafficRecord record;
  record.time = TrafficTimeNow();
  record.operation = operation_;
  record.request = request.frame;
  const std::int64_t startUs = MonotonicUs();
  // Each way out of the exchange records it, after its message; the line's
  // part ended at `endUs`.
  const auto recorded = [&](Outcome outcome, std::string meaning, std::int64_t endUs) {
    record.latencyMs = static_cast<double>(endUs - startUs) / 1000.0;
    record.wireMs = WireTimeMs(record.request.size() + record.reply.size());
    record.outcome = lastMessage_;
    record.meaning = std::move(meaning);
    record.failed = outcome != Outcome::Accepted && outcome != Outcome::Report;
    traffic_.Add(std::move(record));
    return outcome;
  };

  const auto size = static_cast<std::uint32_t>(request.frame.size());
  bool written;
  if (route == WriteRoute::Chunked) {
    written = WriteChunked(m_comm, request.frame.data(), size);
  } else {
    std::uint32_t count = 0;
    written = m_comm.Write(request.frame.data(), size, count);
  }
  if (!written) {
    const std::int64_t writtenUs = MonotonicUs();
    LogIfStopped(logText);
    Message(MSG_WRITE_FAILED);
    return recorded(Outcome::WriteFailed, "not written", writtenUs);
  }

  std::vector<std::uint8_t> reply(request.replyLength);
  const bool read = m_comm.Read(reply.data(), static_cast<std::int32_t>(reply.size()));
  record.reply.assign(reply.begin(), reply.begin() + m_comm.LastReadCount());
  const std::int64_t readUs = MonotonicUs();
  if (!read) {
    LogIfStopped(logText);
    Message(MSG_READ_FAILED);
    return recorded(Outcome::ReadFailed, ReplyMeaning(record.reply, request.replyLength), readUs);
  }

  const Outcome outcome = ApplyReply(static_cast<std::uint32_t>(reply.size()), reply.data());
  if (outcome == Outcome::Unrecognised) Message(MSG_BAD_REPLY);
  // The operation's text takes its values now, after the reply was applied.
  Log(logText());
  return recorded(outcome, ReplyMeaning(record.reply, request.replyLength), readUs);
}

void Console::PrepareLine() {
  lastMessage_.clear();
  // The error of an earlier exchange (a stop's among them) is not this one's,
  // nor a transfer that failed in it.
  m_comm.m_dwLastError = 0;
  watch_.Reset();

  // What came after the last reply (a USB adapter's latency timer can
  // hold bytes back for 16 ms) belongs to that exchange: counted there,
  // not thrown away unseen by the purge.
  if (m_comm.IsOpen()) {
    const TrafficBytes late = BytesWaiting(0);
    traffic_.AddLate(late);
  }
  // A failed purge is recorded by the port and otherwise ignored.
  m_comm.Purge();
}

TrafficBytes Console::BytesWaiting(std::uint32_t waitUs) {
  // Read in pieces while they come, up to a bound that no sane device
  // reaches between two exchanges; what is beyond it the purge drops.
  constexpr std::uint32_t kPiece = 64, kMost = 4096;
  TrafficBytes bytes;
  std::uint32_t got = 0;
  do {
    const std::size_t before = bytes.size();
    bytes.resize(before + kPiece);
    got = 0;
    const bool read = m_comm.ReadArriving(bytes.data() + before, kPiece, bytes.size() == kPiece ? waitUs : 0, got);
    bytes.resize(before + got);
    if (!read) break;
  } while (got == kPiece && bytes.size() < kMost);
  return bytes;
}

TrafficBytes Console::BytesAfterReply(std::uint32_t waitUs) {
  if (exchanging_ || !m_comm.IsOpen()) return {};
  TrafficBytes bytes = BytesWaiting(waitUs);
  traffic_.AddLate(bytes);
  return bytes;
}

void Console::LogIfStopped(const std::function<std::string()>& logText) {
  // A stop (the window closing, the client's stop signal) cuts the exchange
  // short: its line says so, where a plain failure logs nothing.
  if (PortError() == kStoppedError) Log(logText() + kCutShortLog);
}
