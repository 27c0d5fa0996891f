// The query client's redirects against the catalog server over loopback: which answers it
// follows and how far, the cookies and Referer of each hop, and the schemes it refuses to follow.
#include "http/http_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/http_query_fixture.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using catalog_server::RecordedRequest;
using catalog_server::Redirect;
using plek::testing::IsOk;
using testing::Answer;
using testing::ExampleWorkspaceList;
using ::testing::HasSubstr;
using testing::HttpQueryTest;

// The limit counts redirect answers, not requests. Nine may be followed, and the tenth ends the
// exchange even when its target would have answered.
TEST_F(HttpQueryTest, FollowsNineRedirectsAndRefusesTheTenth) {
  static const struct {
    int redirects;
    bool ok;
  } kCases[] = {{1, true}, {9, true}, {10, false}, {12, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.redirects) + " redirects");
    // Rules and recorded requests belong to the fixture's server and outlive a pass, so both are
    // cleared; otherwise the count below would include earlier cases.
    server_->ClearRules();
    server_->ClearRequests();
    server_->AddRedirectChain("/chain", c.redirects, "/v1/workspace/list");
    std::string body;
    const Status s = query_.Get("chain", &body);
    // The start costs one request and each followed redirect one more, so 1 redirect gives 2
    // requests and 9 give 10. For 10 and 12 the tenth request still brings back a redirect,
    // nothing further is sent, and the count stays at 10.
    EXPECT_EQ(server_->Requests().size(), static_cast<size_t>(std::min(c.redirects + 1, 10)));
    if (c.ok) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr("stopped after 10 redirects"));
      EXPECT_EQ(body, "");
    }
  }
}

TEST_F(HttpQueryTest, FollowsOnlyRedirectStatusesWithALocation) {
  static const struct {
    int status;
    bool location;
    bool followed;
  } kCases[] = {
      {301, true, true},  {302, true, true},   {303, true, true},   {307, true, true},
      {308, true, true},  {300, true, false},  {304, true, false},  {305, true, false},
      {306, true, false}, {302, false, false}, {301, false, false}, {200, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.location ? " with" : " without") + " Location");
    server_->ClearRequests();
    catalog_server::HeaderList headers;
    if (c.location) headers.emplace_back("Location", "/v1/workspace/list");
    // HTTP gives a 304 no body, so its rule has none and the check below expects an empty string.
    server_->SetRule("/moved", Answer(c.status, c.status == 304 ? "" : "redirect page", headers));
    std::string body;
    const Status s = query_.Get("moved", &body);
    // An answer that is not followed still counts as a success, and its own page becomes the body.
    ASSERT_THAT(s, IsOk());
    const std::vector<RecordedRequest> requests = server_->Requests();
    ASSERT_EQ(requests.size(), c.followed ? 2u : 1u);
    if (c.followed) {
      EXPECT_EQ(requests[1].method, "GET");
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {
      EXPECT_EQ(body, c.status == 304 ? "" : "redirect page");
    }
  }
}

TEST_F(HttpQueryTest, RedirectHopsCarryTheirCookiesAndReferer) {
  server_->SetRule("/a", Answer(302, "",
                                {{"Location", "/b/"},
                                 {"Set-Cookie", "a=1; Path=/"},
                                 {"Set-Cookie", "only_b=1; Path=/b"}}));
  // Resolved against /b/, the reference ../c?x=1#part gives /c?x=1; a fragment is not sent to the
  // server.
  server_->SetRule("/b/",
                   Answer(307, "", {{"Location", "../c?x=1#part"}, {"Set-Cookie", "b=2; Path=/"}}));
  // Without a Path attribute the cookie takes the default path of /c, which is /.
  server_->SetRule("/c", Answer(200, "done", {{"Set-Cookie", "c=3"}}));
  std::string body;
  const Status s = query_.Get("a", &body);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(body, "done");

  const std::vector<RecordedRequest> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].Header("Cookie").has_value());
  EXPECT_FALSE(requests[0].Header("Referer").has_value());
  EXPECT_EQ(requests[1].target, "/b/");
  // Cookies with longer paths go first, so only_b with Path=/b precedes a with Path=/, although a
  // was set before it.
  EXPECT_EQ(requests[1].Header("Cookie"), "only_b=1; a=1");
  EXPECT_EQ(requests[1].Header("Referer"), Url("a"));
  EXPECT_EQ(requests[2].target, "/c?x=1");
  // The path /c lies outside /b, so only_b is held back. The other two share the path / and go in
  // the order they were set.
  EXPECT_EQ(requests[2].Header("Cookie"), "a=1; b=2");
  EXPECT_EQ(requests[2].Header("Referer"), Url("b/"));
  // The map holds what applies to the final URL only.
  EXPECT_EQ(query_.Cookies,
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
}

TEST_F(HttpQueryTest, CookiesOfRedirectsSurviveAFailedExchange) {
  server_->AddRedirectChain("/loop", 10, "/never");
  // Replaces the first answer of the chain with one that also sets a cookie, and hands over to the
  // chain's next step at /loop/1. That keeps ten redirects in a row, one more than the client
  // follows, so the exchange fails.
  server_->SetRule("/loop", Answer(302, "", {{"Location", "/loop/1"}, {"Set-Cookie", "r=1"}}));
  std::string body;
  ASSERT_FALSE(query_.Get("loop", &body).ok());
  // The public map stays empty after the failure, yet the client has kept the cookie: the next
  // request sends it, since the default path of /loop is / and covers /after.
  EXPECT_TRUE(query_.Cookies.empty());
  ASSERT_TRUE(query_.Get("after", &body).ok());
  EXPECT_EQ(LastRequest().Header("Cookie"), "r=1");
}

// The second Location leads to a different path, so the last recorded request tells which of the
// two was taken.
TEST_F(HttpQueryTest, FollowsTheFirstOfTwoLocations) {
  server_->SetRule(
      "/moved",
      Answer(302, "", {{"Location", "/v1/workspace/list"}, {"Location", "/v1/elsewhere"}}));
  std::string body;
  const Status s = query_.Get("moved", &body);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(LastRequest().path, "/v1/workspace/list");
  EXPECT_EQ(body, ExampleWorkspaceList());
}

TEST_F(HttpQueryTest, AnEmptyLocationIsNoLocation) {
  // As a relative reference, an empty Location would mean the same URL again, and following it
  // would loop until the limit. Spaces around a field value are not part of it, so the blank one
  // counts as empty too.
  for (const char* location : {"", "   "}) {
    SCOPED_TRACE(std::string("\"") + location + "\"");
    server_->ClearRequests();
    server_->SetRule("/moved", Answer(302, "moved page", {{"Location", location}}));
    std::string body;
    Outcome outcome;
    const Status s = query_.Get("moved", &body, kMaxBodyBytes, &outcome);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(body, "moved page");
    EXPECT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(outcome.status, 302);
    EXPECT_EQ(outcome.redirects, 0);
  }
}

TEST_F(HttpQueryTest, RefusesARedirectToAnotherScheme) {
  server_->SetRule("/to-ftp", Redirect("ftp://127.0.0.1/file"));
  std::string body;
  const Status s = query_.Get("to-ftp", &body);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("\"ftp\""));
  // The one request is the redirect itself; its target is refused from the scheme alone.
  EXPECT_EQ(server_->Requests().size(), 1u);
}

}  // namespace
}  // namespace plek::http
