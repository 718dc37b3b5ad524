// A session's messages waiting to go to its client, one write in flight at
// a time, bounded in bytes: a client that does not read is dropped, never
// waited for. Every session that pushes (a WebSocket, a text subscriber)
// keeps one; the messages are shared, serialised once for every client.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

class OutgoingQueue {
 public:
  enum class Added {
    Write,      // queued alone: the session writes it now
    Behind,     // queued behind the write in flight
    OverLimit,  // not queued: the client is that far behind, and is dropped
  };

  // `limit`: the bytes queued at most (--client-queue).
  explicit OutgoingQueue(std::size_t limit) : limit_(limit) {}

  Added Add(std::shared_ptr<const std::string> message);
  // The message being written, the oldest; only while not Empty.
  const std::string& Front() const { return *queue_.front(); }
  // The front message has gone: true when another waits to be written.
  bool Written();

  bool Empty() const { return queue_.empty(); }
  std::size_t Bytes() const { return bytes_; }

 private:
  std::size_t limit_;
  std::size_t bytes_ = 0;
  std::deque<std::shared_ptr<const std::string>> queue_;
};
