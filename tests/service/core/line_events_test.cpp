// The line's events reach every front-end registered, each in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/core/line_events.h"

namespace {

// Checks that LineEvents passes events on to its listeners. The recorders append to one shared
// list, held by reference, so it shows the order between listeners as well as what each received.
class Recorder : public LineListener {
 public:
  Recorder(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}
  void OnState(const SwitcherState& state) override {
    calls_.push_back(name_ + " state " + std::to_string(state.seq));
  }
  void OnExchange(const ServiceTraffic& exchange) override {
    calls_.push_back(name_ + " exchange " + std::to_string(exchange.id) + " " + exchange.client);
  }

 private:
  std::string name_;
  std::vector<std::string>& calls_;
};

// Has no expectation to check: it passes if both calls return with nobody registered.
TEST(LineEvents, WithNoListenerAnEventGoesNowhere) {
  LineEvents events;
  events.OnState(SwitcherState{});
  events.OnExchange(ServiceTraffic{});
}

TEST(LineEvents, EveryEventGoesToEveryListenerInTheOrderAdded) {
  std::vector<std::string> calls;
  Recorder http("http", calls), text("text", calls);
  LineEvents events;
  events.Add(http);
  events.Add(text);
  SwitcherState state;
  state.seq = 7;
  events.OnState(state);
  ServiceTraffic exchange;
  exchange.id = 3;
  exchange.client = "poll";
  events.OnExchange(exchange);
  // Comparing the whole list also rules out extra calls, and shows the state reaching both
  // listeners before the exchange reaches either.
  EXPECT_EQ(calls, (std::vector<std::string>{"http state 7", "text state 7", "http exchange 3 poll",
                                             "text exchange 3 poll"}));
}

}  // namespace
