// The panel's files as m2100d routes them: GET and HEAD only, the Host
// rule without the token, the API's paths left alone, and a policy that
// lets the page load nothing but its own files.
#include <gtest/gtest.h>

#include <string>

#include "service/http/page_routes.h"

namespace {

// Checks RoutePage and PageHeaders directly, with hand-built requests and no socket. Request and
// Rules fill in a host and addresses that pass the Host rule, so a case varies just the part it is
// about. RoutePage has three outcomes here: no value when the path is not the page's, an answer
// with an error, or an answer with a file. The first two route tests walk through tables of cases,
// and the policy tests search the header text that HeaderValue picks out.
AccessRules Rules(const std::string& token = "") {
  AccessRules rules;
  rules.boundAddresses = {"127.0.0.1", "::1"};
  rules.token = token;
  return rules;
}

ApiRequest Request(const std::string& method, const std::string& target, const std::string& host = "127.0.0.1:8100") {
  ApiRequest request;
  request.method = method;
  request.target = target;
  request.host = host;
  request.hasHost = true;
  return request;
}

// A missing header comes back as an empty string, so a search for a directive in it fails the test
// instead of passing unnoticed.
std::string HeaderValue(const std::string& host, const std::string& name) {
  for (const auto& [key, value] : PageHeaders(host)) {
    if (key == name) return value;
  }
  return "";
}

struct PathCase {
  const char* target;
  const char* file;  // nullptr: not the page's, left to the API
  const char* type;
};

// The query is cut off before the path is compared, so "/?reload=1" is still "/". What remains has
// to match exactly: a trailing slash, other letter case or a ".." leaves the path to the API.
const PathCase kPathCases[] = {
    {"/", "/index.html", "text/html; charset=utf-8"},
    {"/?reload=1", "/index.html", "text/html; charset=utf-8"},
    {"/index.html", "/index.html", "text/html; charset=utf-8"},
    {"/panel.js", "/panel.js", "text/javascript; charset=utf-8"},
    {"/panel.css", "/panel.css", "text/css; charset=utf-8"},
    {"/icon.svg", "/icon.svg", "image/svg+xml; charset=utf-8"},
    {"/api/state", nullptr, nullptr},
    {"/api/ws", nullptr, nullptr},
    {"/panel.js/", nullptr, nullptr},
    {"/../panel.js", nullptr, nullptr},
    {"/PANEL.JS", nullptr, nullptr},
    {"/nothing", nullptr, nullptr},
    {"", nullptr, nullptr},
};

TEST(PageRoutes, OnlyThePagesOwnFilesAreServedWithTheirTypes) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.target);
    const auto answer = RoutePage(Request("GET", c.target), Rules());
    if (c.file == nullptr) {
      EXPECT_FALSE(answer.has_value());
      continue;
    }
    // ASSERT stops the test here, because the lines below would dereference an empty optional or a
    // null file.
    ASSERT_TRUE(answer.has_value());
    ASSERT_NE(answer->file, nullptr);
    EXPECT_STREQ(answer->file->path, c.file);
    EXPECT_STREQ(answer->file->contentType, c.type);
    EXPECT_GT(answer->file->size, 0u);
  }
}

struct MethodCase {
  const char* method;
  int status;  // 0: the file
  bool head;
};

// Method names are case-sensitive in HTTP, so "get" is refused like POST.
const MethodCase kMethodCases[] = {
    {"GET", 0, false}, {"HEAD", 0, true}, {"POST", 405, false}, {"PUT", 405, false},
    {"DELETE", 405, false}, {"OPTIONS", 405, false}, {"get", 405, false},
};

TEST(PageRoutes, GetAndHeadOnly) {
  for (const MethodCase& c : kMethodCases) {
    SCOPED_TRACE(c.method);
    const auto answer = RoutePage(Request(c.method, "/"), Rules());
    ASSERT_TRUE(answer.has_value());
    if (c.status == 0) {
      EXPECT_FALSE(answer->error.has_value());
      EXPECT_NE(answer->file, nullptr);
      EXPECT_EQ(answer->head, c.head);
    } else {
      ASSERT_TRUE(answer->error.has_value());
      EXPECT_EQ(answer->error->status, c.status);
      EXPECT_EQ(answer->allow, "GET, HEAD");
      EXPECT_EQ(answer->file, nullptr);
    }
  }
}

TEST(PageRoutes, TheHostRuleAppliesButNoTokenIsAsked) {
  // This host is neither loopback nor a bound address. The path is still the page's, so the answer
  // holds a 403 and is not left empty.
  const auto foreign = RoutePage(Request("GET", "/", "evil.example:8100"), Rules());
  ASSERT_TRUE(foreign.has_value());
  ASSERT_TRUE(foreign->error.has_value());
  EXPECT_EQ(foreign->error->status, 403);
  EXPECT_EQ(foreign->file, nullptr);

  // The page has to load to ask the operator for the token.
  const auto tokened = RoutePage(Request("GET", "/", "localhost:8100"), Rules("0123456789abcdef0123456789abcdef"));
  ASSERT_TRUE(tokened.has_value());
  EXPECT_FALSE(tokened->error.has_value());
  EXPECT_NE(tokened->file, nullptr);
}

TEST(PageRoutes, ThePolicyAllowsOnlyThePagesOwnFilesAndThisServicesSocket) {
  const std::string policy = HeaderValue("127.0.0.1:8100", "Content-Security-Policy");
  // Each directive is looked for on its own, so their order in the policy is free.
  for (const char* directive :
       {"default-src 'none'", "script-src 'self'", "style-src 'self'", "img-src 'self'",
        "connect-src 'self' ws://127.0.0.1:8100", "frame-ancestors 'none'", "base-uri 'none'",
        "form-action 'none'"}) {
    EXPECT_NE(policy.find(directive), std::string::npos) << directive << " in " << policy;
  }
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  // The semicolon is part of the search: it shows that the socket address ends the source list and
  // that the brackets of the IPv6 host are kept.
  EXPECT_EQ(HeaderValue("[::1]:8100", "Content-Security-Policy").find("connect-src 'self' ws://[::1]:8100;") !=
                std::string::npos,
            true);
  EXPECT_EQ(HeaderValue("localhost", "X-Content-Type-Options"), "nosniff");
}

TEST(PageRoutes, AHostThatCouldAddADirectiveIsNotWrittenIntoThePolicy) {
  // In a policy a semicolon starts a new directive, a blank separates sources and a comma
  // separates whole policies, so hosts with these must not be copied in.
  for (const char* host : {"a; script-src *", "a'", "a b", "a,b", ""}) {
    SCOPED_TRACE(host);
    const std::string policy = HeaderValue(host, "Content-Security-Policy");
    EXPECT_NE(policy.find("connect-src 'self';"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("script-src *"), std::string::npos) << policy;
  }
}

}  // namespace
