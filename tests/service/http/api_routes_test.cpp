// The HTTP API's decisions as a plain call: which request is refused and
// why (a repeated header, the Host, the Origin of a write, the token, in
// that order), which method a route takes, which paths are no route, what
// a command's body must be, and what reaches the line owner. The line
// owner is never started: a refused request or a command does not touch
// it, and the state and the traffic are read from it as it is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "service/http/api_routes.h"
#include "tests/support/fakes/fake_serial_platform.h"

namespace {

using Json = nlohmann::json;

// LineOwner's constructor takes a listener. These tests look at decisions and at the fake line's
// calls, so state changes and exchanges are ignored here.
class NoListener : public LineListener {
 public:
  void OnState(const SwitcherState&) override {}
  void OnExchange(const ServiceTraffic&) override {}
};

// A service on 127.0.0.1:8100 and its line owner, not started.
class RouteTest : public ::testing::Test {
 protected:
  // The access rules are completed here for all tests of the fixture: one bound loopback address
  // and no token set. A test that needs a token sets it in rules_ before it calls Route.
  RouteTest() : owner_(Options(), line_, listener_) { rules_.boundAddresses = {"127.0.0.1"}; }

  // Static because it runs inside the constructor's initialiser list, before owner_ and rules_
  // exist; it must not use any member of the fixture.
  static LineOwnerOptions Options() {
    LineOwnerOptions options;
    options.pollMs = 0;
    options.noLog = true;
    return options;
  }

  // A request as a local program sends it: the service's own Host, no
  // Origin, a JSON body for a POST.
  static ApiRequest Request(const std::string& method, const std::string& target, const std::string& body = "") {
    // Origin, authorization and the repeated header are left at their defaults, so a test sets
    // just the part it is about. The client text is the one that
    // ACommandCarriesItsFieldsAndItsClient expects to find again in the command.
    ApiRequest request;
    request.method = method;
    request.target = target;
    request.host = "127.0.0.1:8100";
    request.hasHost = true;
    request.localAddress = "127.0.0.1";
    request.client = "http 127.0.0.1:40112";
    // Only a POST gets a content type here. The table tests overwrite this or the header fields
    // afterwards, so their assignments must come after the call to Request.
    if (method == "POST") request.contentType = "application/json";
    request.body = body;
    return request;
  }

  RouteDecision Route(const ApiRequest& request) { return RouteRequest(request, rules_, owner_); }

  // Members are built in the order they are declared, and owner_ is constructed from line_ and
  // listener_. Both must stay above it, which also makes them outlive it when the fixture is
  // destroyed.
  FakeSerialPlatform line_;
  NoListener listener_;
  LineOwner owner_;
  AccessRules rules_;
};

// What a decision comes to: a command for the line owner (status 0), or an
// answer's status with its "error" word ("" for a 200).
struct Outcome {
  int status = 0;
  std::string error;
  std::string field;
  std::string allow;
};

// Reduces a decision to values that a table row can hold. A decision without an answer keeps
// status 0, whether or not it has a command, so the tests check the command separately.
Outcome OutcomeOf(const RouteDecision& decision) {
  Outcome outcome;
  // Taken before the early return, so an Allow value on a decision without an answer would show up
  // as well.
  outcome.allow = decision.allow;
  if (!decision.answer) return outcome;
  outcome.status = decision.answer->status;
  const Json body = Json::parse(decision.answer->body, nullptr, false);
  if (body.is_object()) {
    outcome.error = body.value("error", "");
    outcome.field = body.value("field", "");
  } else {
    // No row expects this word, so an answer whose body is not a JSON object fails the comparison
    // of error words instead of passing as an empty error.
    outcome.error = "<no JSON object>";
  }
  return outcome;
}

// A null host or origin means the header is absent, while "" means it was sent empty; the test
// turns the difference into hasHost and hasOrigin. The repeated member holds the name of the
// header that came twice, or "" for none.
struct AccessCase {
  const char* name;
  const char* method;
  const char* target;
  const char* host;    // nullptr: no Host header
  const char* origin;  // nullptr: no Origin header
  const char* repeated;
  const char* token;          // the service's; "" for none
  const char* authorization;  // the request's
  int status;                 // 0: a command for the line owner
  const char* error;
};

const AccessCase kAccessCases[] = {
    {"a_read_from_a_local_program", "GET", "/api/state", "127.0.0.1:8100", nullptr, "", "", "", 200, ""},
    {"a_write_from_a_local_program", "POST", "/api/bypass", "127.0.0.1:8100", nullptr, "", "", "", 0, ""},
    {"localhost_is_a_loopback_name", "GET", "/api/state", "localhost:8100", nullptr, "", "", "", 200, ""},
    {"no_host", "GET", "/api/state", nullptr, nullptr, "", "", "", 403, "forbidden-host"},
    {"an_empty_host", "GET", "/api/state", "", nullptr, "", "", "", 403, "forbidden-host"},
    {"a_foreign_name_rebound_to_loopback", "GET", "/api/state", "evil.example:8100", nullptr, "", "", "", 403,
     "forbidden-host"},
    {"a_foreign_host_on_a_write", "POST", "/api/bypass", "evil.example", nullptr, "", "", "", 403, "forbidden-host"},
    {"a_repeated_host", "GET", "/api/state", "127.0.0.1:8100", nullptr, "Host", "", "", 400, "bad-request"},
    {"a_repeated_authorization", "GET", "/api/state", "127.0.0.1:8100", nullptr, "Authorization", "", "", 400,
     "bad-request"},
    // The Origin counts for writes only: a page may read, as its own
    // browser would let it.
    {"a_read_from_another_site", "GET", "/api/state", "127.0.0.1:8100", "http://evil.example", "", "", "", 200, ""},
    {"a_write_from_another_site", "POST", "/api/bypass", "127.0.0.1:8100", "http://evil.example", "", "", "", 403,
     "forbidden-origin"},
    {"a_write_from_the_services_own_page", "POST", "/api/bypass", "127.0.0.1:8100", "http://127.0.0.1:8100", "", "",
     "", 0, ""},
    {"a_write_from_the_same_address_on_another_port", "POST", "/api/bypass", "127.0.0.1:8100",
     "http://127.0.0.1:3000", "", "", "", 403, "forbidden-origin"},
    {"a_write_from_https", "POST", "/api/bypass", "127.0.0.1:8100", "https://127.0.0.1:8100", "", "", "", 403,
     "forbidden-origin"},
    {"a_write_from_a_null_origin", "POST", "/api/bypass", "127.0.0.1:8100", "null", "", "", "", 403,
     "forbidden-origin"},
    {"another_method_is_a_write", "PUT", "/api/state", "127.0.0.1:8100", "http://evil.example", "", "", "", 403,
     "forbidden-origin"},
    {"no_token_given", "GET", "/api/state", "127.0.0.1:8100", nullptr, "", "secret", "", 401, "unauthorized"},
    {"a_wrong_token", "GET", "/api/state", "127.0.0.1:8100", nullptr, "", "secret", "Bearer secreT", 401,
     "unauthorized"},
    {"the_token_not_as_bearer", "POST", "/api/bypass", "127.0.0.1:8100", nullptr, "", "secret", "Basic secret", 401,
     "unauthorized"},
    {"the_token_on_a_read", "GET", "/api/state", "127.0.0.1:8100", nullptr, "", "secret", "Bearer secret", 200, ""},
    {"the_token_on_a_write", "POST", "/api/bypass", "127.0.0.1:8100", nullptr, "", "secret", "Bearer secret", 0, ""},
    // The Host and Origin first: the token does not open the service to
    // another site's page.
    {"the_token_from_a_foreign_host", "GET", "/api/state", "evil.example", nullptr, "", "secret", "Bearer secret",
     403, "forbidden-host"},
    {"the_token_on_a_write_from_another_site", "POST", "/api/bypass", "127.0.0.1:8100", "http://evil.example", "",
     "secret", "Bearer secret", 403, "forbidden-origin"},
    // Every route is behind the same rules, no route too.
    {"no_route_from_a_foreign_host", "GET", "/api/nothing", "evil.example", nullptr, "", "", "", 403,
     "forbidden-host"},
    {"no_route_without_the_token", "GET", "/api/nothing", "127.0.0.1:8100", nullptr, "", "secret", "", 401,
     "unauthorized"},
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

// RouteTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface. TestWithParam would bring in a second Test base.
class RouteAccessTest : public RouteTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(RouteAccessTest, RefusesWhatTheRulesRefuseInTheirOrder) {
  const AccessCase& c = GetParam();
  rules_.token = c.token;
  // The std::string makes this a comparison of text, not of pointers. The body is a valid bypass
  // command, so a write that passes the access rules becomes a command (status 0) and not a 400
  // for its body.
  ApiRequest request = Request(c.method, c.target, c.method == std::string("POST") ? R"({"on":true})" : "");
  request.hasHost = c.host != nullptr;
  request.host = c.host != nullptr ? c.host : "";
  request.hasOrigin = c.origin != nullptr;
  request.origin = c.origin != nullptr ? c.origin : "";
  request.repeatedHeader = c.repeated;
  request.authorization = c.authorization;
  const RouteDecision decision = Route(request);
  const Outcome outcome = OutcomeOf(decision);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.error, c.error);
  // Status 0 alone would also fit a decision with neither answer nor command. This demands a
  // command exactly when there is no answer, so a refused request that still carried a command
  // would fail.
  EXPECT_EQ(decision.command.has_value(), c.status == 0);
}

// The row's name becomes part of the test's name, so it must be unique in its table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, RouteAccessTest, ::testing::ValuesIn(kAccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Field is the part of the request that a 400 blames, or "" when there is none to name. Each row
// states all four expectations, so an unexpected field or Allow value fails too.
struct RouteCase {
  const char* name;
  const char* method;
  const char* target;
  const char* contentType;
  const char* body;
  int status;  // 0: a command for the line owner
  const char* error;
  const char* field;
  const char* allow;  // a 405's Allow header
};

// These requests all pass the access rules, which leaves route, method, content type and body to
// decide. The query is cut off before the route is matched, so /api/state?x=1 is still the state.
// A number must be valid to its end: 2x is refused, and so are twenty nines, which exceed the
// 64-bit maximum of 18446744073709551615. Source 19 is one past the last channel, 18, and the 400
// names the field; a body of "{" has no field to name.
const RouteCase kRouteCases[] = {
    {"the_state", "GET", "/api/state", "", "", 200, "", "", ""},
    {"the_state_with_a_query", "GET", "/api/state?x=1", "", "", 200, "", "", ""},
    {"the_traffic", "GET", "/api/traffic", "", "", 200, "", "", ""},
    {"the_traffic_since", "GET", "/api/traffic?since=5", "", "", 200, "", "", ""},
    {"the_newest_traffic", "GET", "/api/traffic?last=2", "", "", 200, "", "", ""},
    {"since_that_is_no_number", "GET", "/api/traffic?since=x", "", "", 400, "bad-request", "since", ""},
    {"since_that_is_negative", "GET", "/api/traffic?since=-1", "", "", 400, "bad-request", "since", ""},
    {"since_that_is_empty", "GET", "/api/traffic?since=", "", "", 400, "bad-request", "since", ""},
    {"since_past_any_number", "GET", "/api/traffic?since=99999999999999999999", "", "", 400, "bad-request", "since",
     ""},
    {"last_that_is_no_number", "GET", "/api/traffic?last=2x", "", "", 400, "bad-request", "last", ""},
    {"a_post_to_the_state", "POST", "/api/state", "application/json", "{}", 405, "method-not-allowed", "", "GET"},
    {"a_post_to_the_traffic", "POST", "/api/traffic", "application/json", "{}", 405, "method-not-allowed", "", "GET"},
    {"a_get_of_a_command", "GET", "/api/crosspoint", "", "", 405, "method-not-allowed", "", "POST"},
    {"a_put_of_a_command", "PUT", "/api/refresh", "application/json", "{}", 405, "method-not-allowed", "", "POST"},
    {"no_such_route", "GET", "/api/nothing", "", "", 404, "not-found", "", ""},
    {"no_such_route_posted", "POST", "/api/nothing", "application/json", "{}", 404, "not-found", "", ""},
    {"outside_the_api", "GET", "/index.html", "", "", 404, "not-found", "", ""},
    {"the_api_folder_itself", "GET", "/api/", "", "", 404, "not-found", "", ""},
    {"the_api_without_its_slash", "GET", "/api", "", "", 404, "not-found", "", ""},
    {"a_route_name_in_capitals", "POST", "/api/BYPASS", "application/json", R"({"on":true})", 404, "not-found", "",
     ""},
    {"a_route_under_a_route", "GET", "/api/state/x", "", "", 404, "not-found", "", ""},
    {"a_command", "POST", "/api/crosspoint", "application/json", R"({"dest":"pst","source":9})", 0, "", "", ""},
    {"a_command_with_a_query", "POST", "/api/refresh?x=1", "application/json", "{}", 0, "", "", ""},
    {"json_with_a_charset", "POST", "/api/refresh", "application/json; charset=utf-8", "{}", 0, "", "", ""},
    {"json_in_capitals", "POST", "/api/refresh", "Application/JSON", "{}", 0, "", "", ""},
    {"a_body_that_is_no_json_type", "POST", "/api/refresh", "text/plain", "{}", 415, "unsupported-media-type", "", ""},
    {"a_form", "POST", "/api/bypass", "application/x-www-form-urlencoded", "on=true", 415, "unsupported-media-type",
     "", ""},
    {"no_content_type", "POST", "/api/refresh", "", "{}", 415, "unsupported-media-type", "", ""},
    {"a_bad_field", "POST", "/api/crosspoint", "application/json", R"({"dest":"pst","source":19})", 400,
     "bad-request", "source", ""},
    {"a_body_that_is_not_json", "POST", "/api/bypass", "application/json", "{", 400, "bad-request", "", ""},
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class RouteTableTest : public RouteTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTableTest, AnswersOrHandsOnAsTheRouteTakes) {
  const RouteCase& c = GetParam();
  ApiRequest request = Request(c.method, c.target, c.body);
  // Set for every method, since Request gives a POST the JSON type by itself; without this line
  // the 415 rows would be sent as JSON and accepted.
  request.contentType = c.contentType;
  const RouteDecision decision = Route(request);
  const Outcome outcome = OutcomeOf(decision);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.error, c.error);
  EXPECT_EQ(outcome.field, c.field);
  EXPECT_EQ(outcome.allow, c.allow);
  EXPECT_EQ(decision.command.has_value(), c.status == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RouteTableTest, ::testing::ValuesIn(kRouteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RouteTest, ACommandCarriesItsFieldsAndItsClient) {
  const RouteDecision decision = Route(Request("POST", "/api/crosspoint", R"({"dest":"aux1","source":12})"));
  ASSERT_TRUE(decision.command.has_value());
  EXPECT_FALSE(decision.answer.has_value());
  EXPECT_EQ(decision.command->kind, CommandKind::Crosspoint);
  // The name "aux1" becomes destination 2, and the source goes into the channel slot with that
  // same index: source 12 ends up in channels[2].
  EXPECT_EQ(decision.command->dest, 2);
  EXPECT_EQ(decision.command->channels[2], 12);
  EXPECT_EQ(decision.command->client, "http 127.0.0.1:40112");
}

TEST_F(RouteTest, TheStateIsTheLineOwnersAndARouteSendsNothing) {
  const RouteDecision decision = Route(Request("GET", "/api/state"));
  ASSERT_TRUE(decision.answer.has_value());
  const Json state = Json::parse(decision.answer->body, nullptr, false);
  ASSERT_TRUE(state.is_object()) << decision.answer->body;
  // The owner was never started, so its line is down, and COM1 is the port it reports when the
  // options name none.
  EXPECT_EQ(state["line"]["state"], "down");
  EXPECT_EQ(state["line"]["port"], "COM1");
  // The decisions are dropped on purpose. What counts is the check below: even a valid bypass
  // command is only handed back by the route, and nothing has called the serial platform.
  Route(Request("GET", "/api/traffic?since=0"));
  Route(Request("POST", "/api/bypass", R"({"on":true})"));
  EXPECT_TRUE(line_.calls.empty());
}

TEST_F(RouteTest, AnEmptyTrafficRecordGivesNoRecordsAndTheLastAskedFor) {
  // With no records, "last" repeats the since that was asked for: since=7 gives 7, so a client
  // that sends it back as its next since keeps its place. The query's last=3 is a number of
  // records, not a position, and so the page's "last" stays 0.
  for (const auto& [target, last] : {std::pair{"/api/traffic", 0}, std::pair{"/api/traffic?since=7", 7},
                                     std::pair{"/api/traffic?last=3", 0}}) {
    SCOPED_TRACE(target);
    const RouteDecision decision = Route(Request("GET", target));
    ASSERT_TRUE(decision.answer.has_value());
    const Json page = Json::parse(decision.answer->body, nullptr, false);
    ASSERT_TRUE(page.is_object()) << decision.answer->body;
    EXPECT_EQ(page["records"], Json::array());
    EXPECT_EQ(page["last"], last);
  }
}

struct QueryCase {
  const char* target;
  const char* name;
  const char* value;
};

// A missing name and an empty value both give "", so the caller cannot tell them apart. The name
// must match whole, so "mytoken" is not "token", and of two equal names the first one counts: abc,
// not def.
const QueryCase kQueryCases[] = {
    {"/api/ws?token=abc", "token", "abc"},
    {"/api/ws?a=1&token=abc&b=2", "token", "abc"},
    {"/api/ws?token=", "token", ""},
    {"/api/ws", "token", ""},
    {"/api/ws?mytoken=abc", "token", ""},
    {"/api/ws?token=abc&token=def", "token", "abc"},
};

TEST(QueryValue, GivesTheValueOfTheNameAskedAlone) {
  for (const QueryCase& c : kQueryCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(QueryValue(c.target, c.name), c.value);
  }
}

}  // namespace
