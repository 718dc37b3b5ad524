// A change made at the switcher's own panel (the simulator's --panel), as a
// person at the switcher would: m2100d's idle poll finds it and the state
// shows it; a line the panel cannot read changes nothing.
#include <gtest/gtest.h>
#include <poll.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/service_fixture.h"

namespace {

class ServicePanelTest : public ServiceTest {
 protected:
  std::string Panel() const { return dir_.Path() + "/panel"; }

  void Press(const std::string& lines) { std::ofstream(Panel()) << lines; }

  // Asks for the state until `seen` holds of it, at most 100 times, 100 ms
  // apart: the poll every 200 ms finds a change within a few of them.
  bool WaitForState(const std::function<bool(const Json&)>& seen) {
    for (int i = 0; i < 100; ++i) {
      const Json state = State();
      if (state.is_object() && seen(state)) return true;
      poll(nullptr, 0, 100);
    }
    return false;
  }
};

TEST_F(ServicePanelTest, APanelChangeShowsInTheState) {
  StartSim({"--panel", Panel()});
  StartDaemon({"--poll", "200"});
  ASSERT_TRUE(WaitForLine("up"));
  Press("PGM 5\nPST 7\nAUX1 3\nAUX2 9\nLOCK AUX1\nBYPASS ON\nATTACH AUX2 ON\n");
  EXPECT_TRUE(WaitForState([](const Json& s) {
    return s["crosspoints"]["pgm"] == 5 && s["crosspoints"]["pst"] == 7 && s["crosspoints"]["aux1"] == 3 &&
           s["crosspoints"]["aux2"] == 9 && s["locks"]["aux1"] == true && s["bypass"] == true &&
           s["aux_attach"]["aux2"] == true;
  })) << State().dump();

  // The line goes on as before: a set from a client still works.
  const HttpReply reply = HttpPost(Port(), "/api/crosspoint", R"({"dest":"pst","source":11})");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(State()["crosspoints"]["pst"], 11);
}

TEST_F(ServicePanelTest, ALineThePanelCannotReadChangesNothing) {
  StartSim({"--panel", Panel()});
  StartDaemon({"--poll", "200"});
  ASSERT_TRUE(WaitForLine("up"));
  // Lines are read in turn: once the last one shows, those before it have
  // been read too.
  Press("PGM 0\nPGM 5 6\nLOCK PGM PST\nPST 8\n");
  ASSERT_TRUE(WaitForState([](const Json& s) { return s["crosspoints"]["pst"] == 8; })) << State().dump();
  const Json state = State();
  EXPECT_EQ(state["crosspoints"]["pgm"], 1);
  EXPECT_EQ(state["locks"]["pgm"], false);
}

}  // namespace
