/*
 * Counts bytes as messages come and go; the front one stays queued and counted until Written, so
 * its text outlives the write.
 */
#include "service/server/outgoing_queue.h"

#include <utility>

OutgoingQueue::Added OutgoingQueue::Add(std::shared_ptr<const std::string> message) {
  if (bytes_ + message->size() > limit_) return Added::OverLimit;
  bytes_ += message->size();
  queue_.push_back(std::move(message));
  return queue_.size() == 1 ? Added::Write : Added::Behind;
}

bool OutgoingQueue::Written() {
  if (queue_.empty()) return false;
  bytes_ -= queue_.front()->size();
  queue_.pop_front();
  return !queue_.empty();
}
