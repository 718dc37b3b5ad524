// Who gets a place among the service's clients, and whose place goes to a
// newcomer: the bookkeeping alone, case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/server/client_places.h"

namespace {

// `count` connections from `address`, each then moved to `standing`.
struct Group {
  const char* address;
  int count;
  Standing standing;
};

// The groups in before are admitted in the order given, so an earlier connection is an older one.
// The refusal text is compared whole and is empty when the newcomer gets in.
struct PlaceCase {
  const char* name;
  ClientLimits limits;
  std::vector<Group> before;
  const char* newcomer;
  bool admitted;
  int evicted;  // the how-many-th connection of `before` (from 1) gives up its place; 0: none
  const char* refusal;
};

// In order: the bound on request clients, the separate bound on subscribers, and the bound on one
// address, which counts both kinds.
const ClientLimits kLimits{32, 128, 16};  // the defaults

const PlaceCase kPlaceCases[] = {
    {"a free place is taken", kLimits, {{"10.0.0.1", 3, Standing::Active}}, "10.0.0.2", true, 0, ""},
    {"one address holds no more than its bound",
     kLimits,
     {{"10.0.0.1", 16, Standing::Active}},
     "10.0.0.1",
     false,
     0,
     "too many clients from 10.0.0.1 (16)"},
    {"another address still comes in", kLimits, {{"10.0.0.1", 16, Standing::Active}}, "10.0.0.2", true, 0, ""},
    {"subscribers count against their address too",
     kLimits,
     {{"10.0.0.1", 16, Standing::Listening}},
     "10.0.0.1",
     false,
     0,
     "too many clients from 10.0.0.1 (16)"},
    {"the unproven share full: the newcomer takes the oldest unproven place",
     kLimits,
     {{"10.0.0.1", 8, Standing::Unproven}},
     "10.0.0.1",
     true,
     1,
     ""},
    {"the place given up is of the address that holds most unproven ones",
     kLimits,
     {{"10.0.0.2", 1, Standing::Unproven}, {"10.0.0.1", 7, Standing::Unproven}},
     "10.0.0.3",
     true,
     2,
     ""},
    {"the lone client of another address keeps its place",
     kLimits,
     {{"10.0.0.1", 7, Standing::Unproven}, {"10.0.0.2", 1, Standing::Unproven}},
     "10.0.0.1",
     true,
     1,
     ""},
    {"working clients are never closed for a newcomer",
     kLimits,
     {{"10.0.0.1", 8, Standing::Active}, {"10.0.0.2", 8, Standing::Active}, {"10.0.0.3", 8, Standing::Active},
      {"10.0.0.4", 8, Standing::Active}},
     "10.0.0.5",
     false,
     0,
     "too many clients (32)"},
    {"all places taken: an unproven one goes first",
     kLimits,
     {{"10.0.0.1", 16, Standing::Active}, {"10.0.0.2", 1, Standing::Idle}, {"10.0.0.3", 14, Standing::Active},
      {"10.0.0.4", 1, Standing::Unproven}},
     "10.0.0.5",
     true,
     32,
     ""},
    {"all places taken, none unproven: the oldest idle one goes",
     kLimits,
     {{"10.0.0.1", 16, Standing::Active}, {"10.0.0.2", 2, Standing::Idle}, {"10.0.0.3", 14, Standing::Active}},
     "10.0.0.5",
     true,
     17,
     ""},
    {"subscribers take no request client's place",
     kLimits,
     {{"10.0.1.1", 16, Standing::Listening}, {"10.0.1.2", 16, Standing::Listening},
      {"10.0.1.3", 16, Standing::Listening}, {"10.0.0.1", 16, Standing::Active}, {"10.0.0.2", 15, Standing::Active}},
     "10.0.0.3",
     true,
     0,
     ""},
    {"a bound of one client: the share is that one place",
     ClientLimits{1, 1, 1},
     {{"10.0.0.1", 1, Standing::Unproven}},
     "10.0.0.2",
     true,
     1,
     ""},
};

TEST(ClientPlaces, ANewcomerTakesAFreePlaceOrOneThatHasNotProvenItself) {
  for (const PlaceCase& c : kPlaceCases) {
    SCOPED_TRACE(c.name);
    ClientPlaces places(c.limits);
    std::vector<ClientPlaces::Id> ids;
    for (const Group& group : c.before) {
      for (int i = 0; i < group.count; ++i) {
        // A new connection starts out unproven, so each one gets its standing before the next is
        // admitted. Sixteen active clients admitted first and moved afterwards would overrun the
        // unproven share and evict one another.
        const ClientPlaces::Admission admission = places.Admit(group.address);
        ASSERT_NE(admission.id, 0u) << admission.refusal;
        // The set-up itself must evict nobody, or the positions in ids would no longer name
        // connections that hold a place.
        ASSERT_TRUE(admission.evicted.empty());
        ASSERT_TRUE(places.Set(admission.id, group.standing));
        ids.push_back(admission.id);
      }
    }
    const std::size_t before = places.Count();
    const ClientPlaces::Admission admission = places.Admit(c.newcomer);
    EXPECT_EQ(admission.id != 0, c.admitted);
    EXPECT_EQ(admission.refusal, c.refusal);
    // The table counts connections from 1 and the vector from 0, so 17 means ids[16].
    const std::vector<ClientPlaces::Id> evicted =
        c.evicted == 0 ? std::vector<ClientPlaces::Id>{} : std::vector<ClientPlaces::Id>{ids[c.evicted - 1]};
    EXPECT_EQ(admission.evicted, evicted);
    // An eviction and an admission cancel out: 8 before, one in and one out leaves 8. A refusal
    // leaves the count as it was.
    EXPECT_EQ(places.Count(), before + (c.admitted ? 1 : 0) - evicted.size());
    // A place given up is gone: its session's own leaving changes nothing.
    for (const ClientPlaces::Id id : evicted) {
      // The evicted session still ends later and calls Leave with its old id. That must not free a
      // second place, so the count is checked again below.
      EXPECT_FALSE(places.Set(id, Standing::Active));
      places.Leave(id);
    }
    EXPECT_EQ(places.Count(), before + (c.admitted ? 1 : 0) - evicted.size());
  }
}

TEST(ClientPlaces, SubscribersHaveTheirOwnBoundAndALeavingClientFreesItsPlace) {
  // Room for four request clients but only two subscribers, so the third subscription meets its
  // bound while places remain.
  ClientPlaces places(ClientLimits{4, 2, 16});
  std::vector<ClientPlaces::Id> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(places.Admit("10.0.0.1").id);
    // Moved out of the unproven standing at once, so that the next Admit does not take this place.
    ASSERT_TRUE(places.Set(ids.back(), Standing::Active));
  }
  EXPECT_TRUE(places.Set(ids[0], Standing::Listening));
  EXPECT_TRUE(places.Set(ids[1], Standing::Listening));
  EXPECT_TRUE(places.Set(ids[1], Standing::Listening)) << "one already listening stays so";
  // A refused change of standing does not cost the client its place: it can try again once another
  // subscriber has left.
  EXPECT_FALSE(places.Set(ids[2], Standing::Listening));
  places.Leave(ids[0]);
  EXPECT_TRUE(places.Set(ids[2], Standing::Listening));
  // Three came and one left. A refused subscription that dropped its client would leave fewer than
  // 2.
  EXPECT_EQ(places.Count(), 2u);

  // An address at its bound has room again once one of its clients goes.
  ClientPlaces one(ClientLimits{32, 128, 2});
  const ClientPlaces::Id first = one.Admit("10.0.0.1").id;
  ASSERT_TRUE(one.Set(first, Standing::Active));
  ASSERT_TRUE(one.Set(one.Admit("10.0.0.1").id, Standing::Active));
  // An id of 0 means refused. Both clients of this address are active, so neither gives way to the
  // third.
  EXPECT_EQ(one.Admit("10.0.0.1").id, 0u);
  one.Leave(first);
  EXPECT_NE(one.Admit("10.0.0.1").id, 0u);
}

}  // namespace
