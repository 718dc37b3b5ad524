// What a session on a plain socket (the text port, the Videohub port)
// sends its client: an OutgoingQueue written to the socket one async_write
// at a time, in the order queued. A client is dropped, never waited for,
// when it falls the queue's bound behind (the socket's send buffer fixed
// small, so that one that does not read soon fills it) or when a write
// fails; a farewell ends with the hang-up once its last bytes have gone.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio.hpp>

#include "service/server/outgoing_queue.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;

class SocketWriter {
 public:
  // `socket` is the session's, as is `drop`: what ends the session (it
  // closes the socket and calls Stop). `limit`: the bytes queued at most.
  SocketWriter(tcp::socket& socket, std::size_t limit, std::function<void()> drop);

  // Queues `message`, and writes it now if no write is in flight; over the
  // bound it is not queued and the client is dropped. `owner`, the
  // session, is held until the writes it starts have ended. Nothing after
  // Stop.
  void Send(std::shared_ptr<const std::string> message, std::shared_ptr<void> owner);
  // Drops the client once what is queued has been written: at once when
  // nothing is.
  void HangUpAfterWrite();
  // The session is dropped: nothing more is written.
  void Stop() { stopped_ = true; }

  // No write in flight, nothing waiting.
  bool Empty() const { return queue_.Empty(); }

 private:
  void DoWrite(std::shared_ptr<void> owner);
  void OnWrite(boost::system::error_code ec, std::shared_ptr<void> owner);

  tcp::socket& socket_;
  OutgoingQueue queue_;
  std::function<void()> drop_;
  bool hangUp_ = false;
  bool stopped_ = false;
};
