// The JSON command readers field by field: each route's fields as README's
// API section gives them, the channels 1 to 18 at their bounds in the
// console's own words, missing, extra, mistyped and misnamed fields, and a
// WebSocket message's "command" and "id".
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>

#include "service/http/json_commands.h"

namespace {

// What a body reads as: a command, or the field and message of its error.
struct Read {
  // Stays false for an error. The members from kind to on then keep their defaults, so only field
  // and message carry anything; for a command it is those two strings that stay empty.
  bool command = false;
  CommandKind kind = CommandKind::Refresh;
  int dest = 0;
  std::array<int, kDestinationCount> channels{};
  bool on = false;
  std::string field;
  std::string message;
};

// Flattens the variant into one plain struct, so the tests below can compare each member without
// first asking which alternative is held.
Read ReadOf(const std::variant<Command, CommandError>& read) {
  Read r;
  if (const auto* c = std::get_if<Command>(&read)) {
    r.command = true;
    r.kind = c->kind;
    r.dest = c->dest;
    // Copied one by one, so each channel is converted to int and a failed comparison prints
    // numbers, whatever element type Command uses.
    for (int i = 0; i < kDestinationCount; ++i) r.channels[i] = c->channels[i];
    r.on = c->on;
  } else {
    // With two alternatives, a null get_if above leaves only the error. On the other branch
    // std::get would throw std::bad_variant_access.
    r.field = std::get<CommandError>(read).field;
    r.message = std::get<CommandError>(read).message;
  }
  return r;
}

// One row gives a route and body and the whole command expected from them. Members that a route
// does not use are expected at zero or false, so a stray value left in them fails the row.
struct CommandCase {
  const char* name;
  const char* route;
  const char* body;
  CommandKind kind;
  // Index in the order pgm, pst, aux1, aux2, so "aux1" reads as 2 and "aux2" as 3. Rows whose
  // route takes no dest expect 0.
  int dest;
  // Indexed by destination, while the values stay the channel numbers of the body, from 1. A
  // crosspoint fills only the slot of its dest: source 7 to aux1 gives {0, 0, 7, 0}. A take fills
  // the first two slots and a take-all fills all four.
  std::array<int, kDestinationCount> channels;
  // The route's flag under whichever name its JSON uses: "on" for bypass, "locked" for lock, "all"
  // for locks.
  bool on;
};

// Sources 1 and 18 are the two accepted bounds, and the aux1 row puts source before dest to show
// that field order does not matter. The test also splices text in after a body's first brace, so
// each body here has to be a single flat object.
const CommandCase kCommandCases[] = {
    {"crosspoint_pgm", "crosspoint", R"({"dest":"pgm","source":1})", CommandKind::Crosspoint, 0, {1, 0, 0, 0}, false},
    {"crosspoint_pst", "crosspoint", R"({"dest":"pst","source":18})", CommandKind::Crosspoint, 1, {0, 18, 0, 0}, false},
    {"crosspoint_aux1", "crosspoint", R"({"source":7,"dest":"aux1"})", CommandKind::Crosspoint, 2, {0, 0, 7, 0}, false},
    {"crosspoint_aux2", "crosspoint", R"({"dest":"aux2","source":12})", CommandKind::Crosspoint, 3, {0, 0, 0, 12},
     false},
    {"take", "take", R"({"pgm":7,"pst":8})", CommandKind::Take, 0, {7, 8, 0, 0}, false},
    {"take_all", "take-all", R"({"pgm":1,"pst":2,"aux1":3,"aux2":4})", CommandKind::TakeAll, 0, {1, 2, 3, 4}, false},
    {"bypass_on", "bypass", R"({"on":true})", CommandKind::Bypass, 0, {0, 0, 0, 0}, true},
    {"bypass_off", "bypass", R"({"on":false})", CommandKind::Bypass, 0, {0, 0, 0, 0}, false},
    {"lock", "lock", R"({"dest":"aux2","locked":true})", CommandKind::Lock, 3, {0, 0, 0, 0}, true},
    {"unlock", "lock", R"({"dest":"pst","locked":false})", CommandKind::Lock, 1, {0, 0, 0, 0}, false},
    {"all_locks", "locks", R"({"all":true})", CommandKind::Locks, 0, {0, 0, 0, 0}, true},
    {"no_locks", "locks", R"({"all":false})", CommandKind::Locks, 0, {0, 0, 0, 0}, false},
    {"tx_start", "tx-start", "{}", CommandKind::TxStart, 0, {0, 0, 0, 0}, false},
    {"refresh", "refresh", "{}", CommandKind::Refresh, 0, {0, 0, 0, 0}, false},
    {"blanks_around_the_json", "refresh", " \r\n\t{ } \n", CommandKind::Refresh, 0, {0, 0, 0, 0}, false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase. Without it, a failing row would be printed as the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class JsonCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Reads each row twice: first as an HTTP body with the route passed beside it, then as a socket
// message that holds the route in "command". Both readers must give the same command, so a new row
// covers both at once.
TEST_P(JsonCommandTest, ReadsEachRoutesFields) {
  const CommandCase& c = GetParam();
  const Read r = ReadOf(ReadJsonCommand(c.route, c.body));
  // Stops here on an error, because the comparisons below would then only report defaults; the
  // reader's message says why.
  ASSERT_TRUE(r.command) << r.message;
  EXPECT_EQ(r.kind, c.kind);
  EXPECT_EQ(r.dest, c.dest);
  EXPECT_EQ(r.channels, c.channels);
  EXPECT_EQ(r.on, c.on);

  // The same command as a WebSocket message, with its "command" and "id".
  std::string body = c.body;
  // Text before the brace is kept, so the row with blanks around its JSON sends them through the
  // socket reader too.
  const std::size_t open = body.find('{');
  // True when the first character after the brace that is no blank is the closing brace. In "
  // \r\n\t{ } \n" the opening brace is at 4 and both searches give 6.
  const bool empty = body.find_first_not_of(" \r\n\t", open + 1) == body.find('}');
  // The comma is left out for an empty object, since JSON allows none before a closing brace. The
  // take row becomes {"id":3,"command":"take","pgm":7,"pst":8}.
  body.insert(open + 1, std::string(R"("id":3,"command":")") + c.route + "\"" + (empty ? "" : ","));
  std::string id;
  const Read socket = ReadOf(ReadSocketCommand(body, id));
  ASSERT_TRUE(socket.command) << body << ": " << socket.message;
  // The id comes back as JSON text, so the number 3 is the string "3".
  EXPECT_EQ(id, "3");
  EXPECT_EQ(socket.kind, c.kind);
  EXPECT_EQ(socket.dest, c.dest);
  EXPECT_EQ(socket.channels, c.channels);
  EXPECT_EQ(socket.on, c.on);
}

// The lambda replaces the default numbering with the row's name. GoogleTest needs these names to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, JsonCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  const char* route;
  const char* body;
  // Empty when the fault lies in the route or in the body as a whole and not in one field.
  const char* field;
  // Compared in full, so a change of wording in the readers has to be made here too.
  const char* message;
};

// An integer out of range gets the console's sentence, which names the destination; a value that
// is no integer, or too large for one, gets the "must be an integer" message. 261 is 256 + 5, so a
// reader that narrowed to a byte before checking would take it as 5. 18446744073709551617 is 2^64
// + 1 and would wrap to 1 in 64 bits.
const ErrorCase kErrorCases[] = {
    {"no_such_route", "crosspoints", "{}", "", "no such command"},
    {"a_route_in_capitals", "BYPASS", R"({"on":true})", "", "no such command"},
    {"not_json", "bypass", "on=true", "", "the body is not valid JSON"},
    {"an_empty_body", "refresh", "", "", "the body is not valid JSON"},
    {"an_array", "refresh", "[]", "", "the body must be a JSON object"},
    {"a_number", "refresh", "1", "", "the body must be a JSON object"},
    {"json_and_more", "bypass", R"({"on":true} {})", "", "the body is not valid JSON"},
    {"a_missing_source", "crosspoint", R"({"dest":"pgm"})", "source", "missing field \"source\""},
    {"a_missing_dest", "crosspoint", R"({"source":5})", "dest", "missing field \"dest\""},
    {"a_missing_pst", "take", R"({"pgm":5})", "pst", "missing field \"pst\""},
    {"a_missing_aux2", "take-all", R"({"pgm":1,"pst":2,"aux1":3})", "aux2", "missing field \"aux2\""},
    {"a_missing_flag", "bypass", "{}", "on", "missing field \"on\""},
    {"an_extra_field", "crosspoint", R"({"dest":"pgm","source":5,"force":true})", "force",
     "unknown field \"force\" for crosspoint"},
    {"a_field_of_another_route", "bypass", R"({"on":true,"locked":true})", "locked",
     "unknown field \"locked\" for bypass"},
    {"a_field_where_none_is_taken", "tx-start", R"({"on":true})", "on", "unknown field \"on\" for tx-start"},
    {"the_sockets_id_on_http", "refresh", R"({"id":1})", "id", "unknown field \"id\" for refresh"},
    {"a_field_name_in_capitals", "crosspoint", R"({"DEST":"pgm","source":5})", "DEST",
     "unknown field \"DEST\" for crosspoint"},
    {"a_dest_in_capitals", "crosspoint", R"({"dest":"PGM","source":5})", "dest",
     "\"dest\" must be one of \"pgm\", \"pst\", \"aux1\", \"aux2\""},
    {"a_dest_with_a_blank", "lock", R"({"dest":"pgm ","locked":true})", "dest",
     "\"dest\" must be one of \"pgm\", \"pst\", \"aux1\", \"aux2\""},
    {"a_dest_by_number", "crosspoint", R"({"dest":0,"source":5})", "dest",
     "\"dest\" must be one of \"pgm\", \"pst\", \"aux1\", \"aux2\""},
    {"source_0", "crosspoint", R"({"dest":"pgm","source":0})", "source", "Please Set Pgm Channel in middle of 1~18"},
    {"source_19", "crosspoint", R"({"dest":"pst","source":19})", "source", "Please Set Pst Channel in middle of 1~18"},
    {"source_minus_1", "crosspoint", R"({"dest":"aux1","source":-1})", "source",
     "Please Set Aux1 Channel in middle of 1~18"},
    {"source_past_a_byte", "crosspoint", R"({"dest":"aux2","source":261})", "source",
     "Please Set Aux2 Channel in middle of 1~18"},
    {"source_past_any_integer", "crosspoint", R"({"dest":"aux2","source":18446744073709551617})", "source",
     "\"source\" must be an integer from 1 to 18"},
    {"source_as_text", "crosspoint", R"({"dest":"pgm","source":"5"})", "source",
     "\"source\" must be an integer from 1 to 18"},
    {"source_with_a_fraction", "crosspoint", R"({"dest":"pgm","source":5.5})", "source",
     "\"source\" must be an integer from 1 to 18"},
    {"source_null", "crosspoint", R"({"dest":"pgm","source":null})", "source",
     "\"source\" must be an integer from 1 to 18"},
    {"take_pst_19", "take", R"({"pgm":1,"pst":19})", "pst", "Please Set Pgm/Pst Channel in middle of 1~18"},
    {"take_pgm_0", "take", R"({"pgm":0,"pst":1})", "pgm", "Please Set Pgm/Pst Channel in middle of 1~18"},
    {"take_all_aux1_0", "take-all", R"({"pgm":1,"pst":2,"aux1":0,"aux2":4})", "aux1",
     "Please Set Aux1 Channel in middle of 1~18"},
    {"take_all_aux2_19", "take-all", R"({"pgm":1,"pst":2,"aux1":3,"aux2":19})", "aux2",
     "Please Set Aux2 Channel in middle of 1~18"},
    {"a_flag_as_a_number", "bypass", R"({"on":1})", "on", "\"on\" must be true or false"},
    {"a_flag_as_text", "locks", R"({"all":"true"})", "all", "\"all\" must be true or false"},
    {"a_lock_without_its_dest", "lock", R"({"locked":true})", "dest", "missing field \"dest\""},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class JsonCommandErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// None of the checks needs to stop the test: for a body wrongly read as a command, ReadOf leaves
// field and message empty and the comparisons still work.
TEST_P(JsonCommandErrorTest, NamesTheFieldAndWhatIsWrong) {
  const ErrorCase& c = GetParam();
  const Read r = ReadOf(ReadJsonCommand(c.route, c.body));
  EXPECT_FALSE(r.command);
  EXPECT_EQ(r.field, c.field);
  EXPECT_EQ(r.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonCommandErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SocketCase {
  const char* name;
  const char* message;
  // Text keeps its quotes and an object comes back whole. "null" stands for a message without an
  // id and for one that could not be read as an object.
  const char* id;  // given back, as JSON text
  // An unknown command is blamed on "command" here, whereas an unknown route over HTTP leaves the
  // field empty.
  const char* field;
  const char* error;  // nullptr for a command
};

// Once the message parses as an object, its id is given back even with an error, so the sender can
// match the answer to its request. The broken {"id":7, and the array that wraps an object both
// give "null", although an id can be seen in their text.
const SocketCase kSocketCases[] = {
    {"a_command_without_an_id", R"({"command":"refresh"})", "null", "", nullptr},
    {"a_text_id", R"({"id":"a","command":"refresh"})", "\"a\"", "", nullptr},
    {"an_object_id", R"({"id":{"n":1},"command":"refresh"})", "{\"n\":1}", "", nullptr},
    {"no_command", R"({"id":5})", "5", "command", "missing field \"command\""},
    {"a_command_that_is_no_text", R"({"id":5,"command":1})", "5", "command", "missing field \"command\""},
    {"no_such_command", R"({"id":5,"command":"explode"})", "5", "command", "no such command"},
    {"a_command_in_capitals", R"({"id":5,"command":"REFRESH"})", "5", "command", "no such command"},
    {"a_bad_field_keeps_the_id", R"({"id":6,"command":"crosspoint","dest":"pgm","source":19})", "6", "source",
     "Please Set Pgm Channel in middle of 1~18"},
    {"an_extra_field", R"({"id":6,"command":"refresh","all":true})", "6", "all", "unknown field \"all\" for refresh"},
    {"not_json", R"({"id":7,)", "null", "", "the message is not valid JSON"},
    {"an_array", R"([{"id":7,"command":"refresh"}])", "null", "", "the message must be a JSON object"},
};

void PrintTo(const SocketCase& c, std::ostream* os) { *os << c.name; }

class SocketCommandTest : public ::testing::TestWithParam<SocketCase> {};

TEST_P(SocketCommandTest, ReadsTheCommandAndGivesItsIdBack) {
  const SocketCase& c = GetParam();
  // A value that no row expects, so a path through ReadSocketCommand that forgot to write the id
  // would fail instead of passing on an earlier message's id.
  std::string id = "left over";
  const Read r = ReadOf(ReadSocketCommand(c.message, id));
  EXPECT_EQ(id, c.id);
  EXPECT_EQ(r.command, c.error == nullptr);
  EXPECT_EQ(r.field, c.field);
  // The null of a good row is swapped for "" first, because comparing a std::string with a null
  // pointer is undefined.
  EXPECT_EQ(r.message, c.error == nullptr ? "" : c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketCommandTest, ::testing::ValuesIn(kSocketCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandRoutes, AreTheEightRoutesOfTheApiAndNoOther) {
  for (const char* route : {"crosspoint", "take", "take-all", "bypass", "lock", "locks", "tx-start", "refresh"}) {
    EXPECT_TRUE(IsCommandRoute(route)) << route;
  }
  // Matching is exact: a capital, an underscore for the hyphen, a trailing blank or an empty name
  // is enough to be refused.
  for (const char* other : {"state", "traffic", "ws", "", "Crosspoint", "take_all", "refresh "}) {
    EXPECT_FALSE(IsCommandRoute(other)) << other;
  }
}

}  // namespace
