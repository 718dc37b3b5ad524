#include <vector>

#include "console/console.h"
#include "console/messages.h"
#include "console/scoped_flag.h"

Outcome Console::ExchangeRequest(const Request& request, WriteRoute route,
                                 const std::function<std::string()>& logText) {
  // One exchange at a time on the line: a view that re-enters the console
  // from a message must not start another one inside it.
  if (exchanging_) return Outcome::Busy;
  const ScopedFlag exchanging(exchanging_);

  // A failed purge is recorded by the port and otherwise ignored.
  m_comm.Purge();

  const auto size = static_cast<std::uint32_t>(request.frame.size());
  bool written;
  if (route == WriteRoute::Chunked) {
    written = WriteChunked(m_comm, request.frame.data(), size);
  } else {
    std::uint32_t count = 0;
    written = m_comm.Write(request.frame.data(), size, count);
  }
  if (!written) {
    Message(MSG_WRITE_FAILED);
    return Outcome::WriteFailed;
  }

  std::vector<std::uint8_t> reply(request.replyLength);
  if (!m_comm.Read(reply.data(), static_cast<std::int32_t>(reply.size()))) {
    Message(MSG_READ_FAILED);
    return Outcome::ReadFailed;
  }

  const Outcome outcome = ApplyReply(static_cast<std::uint32_t>(reply.size()), reply.data());
  if (outcome == Outcome::Unrecognised) Message(MSG_BAD_REPLY);
  // The operation's text takes its values now, after the reply was applied.
  Log(logText());
  return outcome;
}
