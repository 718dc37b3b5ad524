// The outgoing queue every pushing session keeps: one write at a time, and
// a client that falls its bound behind is refused the next message.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "service/server/outgoing_queue.h"

namespace {

std::shared_ptr<const std::string> Message(std::size_t size, char c = 'x') {
  return std::make_shared<const std::string>(size, c);
}

TEST(OutgoingQueue, TheFirstMessageIsWrittenAtOnceTheNextWaitsBehindIt) {
  OutgoingQueue queue(100);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Add(Message(10, 'a')), OutgoingQueue::Added::Write);
  EXPECT_EQ(queue.Add(Message(10, 'b')), OutgoingQueue::Added::Behind);
  EXPECT_EQ(queue.Front(), std::string(10, 'a'));
  EXPECT_EQ(queue.Bytes(), 20u);
  EXPECT_TRUE(queue.Written());  // 'b' waits
  EXPECT_EQ(queue.Front(), std::string(10, 'b'));
  EXPECT_FALSE(queue.Written());
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Bytes(), 0u);
  // Empty again: the next is written at once.
  EXPECT_EQ(queue.Add(Message(1)), OutgoingQueue::Added::Write);
}

TEST(OutgoingQueue, ItTakesExactlyItsBoundAndNotAByteMore) {
  OutgoingQueue queue(100);
  EXPECT_EQ(queue.Add(Message(60)), OutgoingQueue::Added::Write);
  EXPECT_EQ(queue.Add(Message(40)), OutgoingQueue::Added::Behind);
  EXPECT_EQ(queue.Add(Message(1)), OutgoingQueue::Added::OverLimit);
  // What was over the bound was not queued.
  EXPECT_EQ(queue.Bytes(), 100u);
}

TEST(OutgoingQueue, AMessageWrittenFreesItsBytes) {
  OutgoingQueue queue(100);
  queue.Add(Message(60));
  queue.Add(Message(40));
  EXPECT_TRUE(queue.Written());
  EXPECT_EQ(queue.Add(Message(60)), OutgoingQueue::Added::Behind);
  EXPECT_EQ(queue.Bytes(), 100u);
}

TEST(OutgoingQueue, OneMessageLargerThanTheBoundIsRefusedEvenWhenEmpty) {
  OutgoingQueue queue(100);
  EXPECT_EQ(queue.Add(Message(101)), OutgoingQueue::Added::OverLimit);
  EXPECT_TRUE(queue.Empty());
}

TEST(OutgoingQueue, WrittenOnAnEmptyQueueChangesNothing) {
  OutgoingQueue queue(100);
  EXPECT_FALSE(queue.Written());
  EXPECT_EQ(queue.Bytes(), 0u);
}

}  // namespace
