/*
 * Send starts a write only when the queue asks for one, and each write's end starts the next;
 * overflow, a write error and a finished hang-up all lead to drop_.
 */
#include "service/server/socket_writer.h"

#include <utility>

#include "service/server/session_host.h"

SocketWriter::SocketWriter(tcp::socket& socket, std::size_t limit, std::function<void()> drop)
    : socket_(socket), queue_(limit), drop_(std::move(drop)) {
  FixSendBuffer(socket_);
}

void SocketWriter::Send(std::shared_ptr<const std::string> message, std::shared_ptr<void> owner) {
  if (stopped_) return;
  const OutgoingQueue::Added added = queue_.Add(std::move(message));
  if (added == OutgoingQueue::Added::OverLimit) return drop_();
  if (added == OutgoingQueue::Added::Write) DoWrite(std::move(owner));
}

void SocketWriter::HangUpAfterWrite() {
  if (stopped_) return;
  if (queue_.Empty()) return drop_();
  hangUp_ = true;
}

void SocketWriter::DoWrite(std::shared_ptr<void> owner) {
  // The buffer only points at the front message's bytes, so that message must stay queued until
  // the write ends.
  net::async_write(socket_, net::buffer(queue_.Front()),
                   [this, owner = std::move(owner)](boost::system::error_code ec, std::size_t) mutable {
                     OnWrite(ec, std::move(owner));
                   });
}

void SocketWriter::OnWrite(boost::system::error_code ec, std::shared_ptr<void> owner) {
  // A write cut short because the session closed its socket lands here too, so drop_ must bear a
  // second call.
  if (ec) return drop_();
  const bool more = queue_.Written();
  if (more && !stopped_) {
    DoWrite(std::move(owner));
  } else if (hangUp_) {
    drop_();
  }
}
