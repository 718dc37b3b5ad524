// A front-end's subscribers: one message to all, never a state older than
// the one a subscriber joined with, and a subscriber that leaves (or makes
// another leave) while being sent to.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/server/subscribers.h"

namespace {

class Client : public Subscriber {
 public:
  void Push(const std::shared_ptr<const std::string>& message) override {
    got.push_back(*message);
    if (onPush) onPush();
  }
  std::vector<std::string> got;
  std::function<void()> onPush;
};

std::shared_ptr<const std::string> Text(const char* text) { return std::make_shared<const std::string>(text); }

TEST(Subscribers, OneMessageGoesToEverySubscriber) {
  Subscribers subscribers;
  Client a, b;
  subscribers.Join(a, 0);
  subscribers.Join(b, 0);
  const auto message = Text("exchange");
  subscribers.Broadcast(message);
  EXPECT_EQ(a.got, std::vector<std::string>{"exchange"});
  EXPECT_EQ(b.got, std::vector<std::string>{"exchange"});
}

TEST(Subscribers, AStateNoNewerThanTheOneJoinedWithIsNotSent) {
  Subscribers subscribers;
  Client early, late;
  subscribers.Join(early, 4);
  subscribers.Join(late, 5);
  subscribers.Broadcast(Text("state 5"), 5);
  subscribers.Broadcast(Text("state 6"), 6);
  subscribers.Broadcast(Text("exchange"), 0);  // not a state: to every one
  EXPECT_EQ(early.got, (std::vector<std::string>{"state 5", "state 6", "exchange"}));
  EXPECT_EQ(late.got, (std::vector<std::string>{"state 6", "exchange"}));
}

TEST(Subscribers, OneThatLeftIsSentNothing) {
  Subscribers subscribers;
  Client a;
  subscribers.Join(a, 0);
  subscribers.Leave(a);
  subscribers.Leave(a);  // again: nothing
  subscribers.Broadcast(Text("state 1"), 1);
  EXPECT_TRUE(a.got.empty());
  EXPECT_EQ(subscribers.Count(), 0u);
}

TEST(Subscribers, JoiningAgainTakesTheNewerState) {
  Subscribers subscribers;
  Client a;
  subscribers.Join(a, 1);
  subscribers.Join(a, 3);
  subscribers.Broadcast(Text("state 2"), 2);
  subscribers.Broadcast(Text("state 4"), 4);
  EXPECT_EQ(a.got, std::vector<std::string>{"state 4"});
  EXPECT_EQ(subscribers.Count(), 1u);
}

TEST(Subscribers, ASubscriberDroppedWhileAnotherIsSentToIsSentNothing) {
  Subscribers subscribers;
  Client first, second;
  subscribers.Join(first, 0);
  subscribers.Join(second, 0);
  // Whichever is sent to first drops both (a slow reader dropped, and the
  // other's place given up with it).
  first.onPush = [&] {
    subscribers.Leave(first);
    subscribers.Leave(second);
  };
  second.onPush = first.onPush;
  subscribers.Broadcast(Text("state 1"), 1);
  EXPECT_EQ(first.got.size() + second.got.size(), 1u);
  subscribers.Broadcast(Text("state 2"), 2);
  EXPECT_EQ(first.got.size() + second.got.size(), 1u);
}

}  // namespace
