// The clients of one front-end told of every event, and the fan-out of one
// message, serialised once, to all of them (a WebSocket client, a text
// client after SUBSCRIBE). Each front-end keeps its own set. On the I/O
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class Subscriber {
 public:
  // Queues `message`; a subscriber may leave (be dropped) meanwhile.
  virtual void Push(const std::shared_ptr<const std::string>& message) = 0;

 protected:
  ~Subscriber() = default;
};

class Subscribers {
 public:
  // `subscriber` is sent every event from now on, until it leaves (at the
  // latest as it ends); it was given the state of number `seq` on joining.
  void Join(Subscriber& subscriber, std::uint64_t seq);
  // Nothing for one not joined.
  void Leave(Subscriber& subscriber) { joined_.erase(&subscriber); }

  // `message` to every subscriber joined. `seq`: the state's number for a
  // state event, 0 for any other. One that joined at that state or later is
  // not sent it: the state it was given on joining must not seem to go back.
  void Broadcast(const std::shared_ptr<const std::string>& message, std::uint64_t seq = 0);

  std::size_t Count() const { return joined_.size(); }

 private:
  std::map<Subscriber*, std::uint64_t> joined_;  // with the state each joined at
};
