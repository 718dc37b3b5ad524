#include <vector>

#include "console/console.h"
#include "console/messages.h"

void Console::ExchangeRequest(const Request& request, WriteRoute route,
                              const std::function<std::string()>& logText) {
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
    outcome_ = Outcome::WriteFailed;
    Message(MSG_WRITE_FAILED);
    return;
  }

  std::vector<std::uint8_t> reply(request.replyLength);
  if (!m_comm.Read(reply.data(), static_cast<std::int32_t>(reply.size()))) {
    outcome_ = Outcome::ReadFailed;
    Message(MSG_READ_FAILED);
    return;
  }

  if (HandleReply(static_cast<std::uint32_t>(reply.size()), reply.data()) != 1) {
    outcome_ = Outcome::Unrecognised;
    Message(MSG_BAD_REPLY);
  }
  // The operation's text takes its values now, after the reply was applied.
  Log(logText());
}
