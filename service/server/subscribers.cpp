#include "service/server/subscribers.h"

#include <vector>

void Subscribers::Join(Subscriber& subscriber, std::uint64_t seq) { joined_[&subscriber] = seq; }

void Subscribers::Broadcast(const std::shared_ptr<const std::string>& message, std::uint64_t seq) {
  // A subscriber may leave while being sent to, or others with it: walk a
  // copy, and send only to those still there.
  std::vector<Subscriber*> now;
  for (const auto& [subscriber, joinedAt] : joined_) {
    if (seq == 0 || seq > joinedAt) now.push_back(subscriber);
  }
  for (Subscriber* subscriber : now) {
    if (joined_.count(subscriber) != 0) subscriber->Push(message);
  }
}
