// The query client's redirect and cookie policy hop by hop, against a scripted transport: which
// URL each hop goes to with which Cookie and Referer, where the exchange stops and how that is
// worded, and the whole-request bound between hops. The same policy meets the real catalog server
// in http_query_redirect_test.cpp and http_query_cookie_exchange_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/http_query.h"
#include "http/limits.h"
#include "support/scripted_transport.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using plek::testing::IsOk;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::Script;
using testing::ScriptedAnswer;
using testing::ScriptedTransport;

// A client on a scripted transport, aimed at `base`.
struct ScriptedClient {
  explicit ScriptedClient(const std::string& base, Limits limits = Limits())
      : script(std::make_shared<Script>()),
        query(limits, std::make_unique<ScriptedTransport>(script)) {
    query.Init(base, HttpEnvironment());
  }

  std::vector<std::string> Urls() const {
    std::vector<std::string> urls;
    for (const auto& hop : script->hops) urls.push_back(hop.url);
    return urls;
  }
  std::vector<std::string> Referers() const {
    std::vector<std::string> referers;
    for (const auto& hop : script->hops) referers.push_back(hop.referer);
    return referers;
  }
  std::vector<std::string> CookiesSent() const {
    std::vector<std::string> cookies;
    for (const auto& hop : script->hops) cookies.push_back(hop.cookie);
    return cookies;
  }

  std::shared_ptr<Script> script;
  HttpQuery query;
};

TEST(HttpQueryPolicyTest, FollowsRedirectsHopByHop) {
  const struct {
    const char* name;
    std::string base;
    std::map<std::string, ScriptedAnswer> answers;
    std::vector<std::string> urls;      // Of every hop.
    std::vector<std::string> referers;  // Of every hop.
    std::string body;
  } kCases[] = {
      {"a relative Location, the previous hop as Referer",
       "http://h.test/",
       {{"http://h.test/a", {.status = 302, .location = "b?x=1"}},
        {"http://h.test/b?x=1", {.body = "done"}}},
       {"http://h.test/a", "http://h.test/b?x=1"},
       {"", "http://h.test/a"},
       "done"},
      {"every followed status, each hop's Referer",
       "http://h.test/",
       {{"http://h.test/a", {.status = 301, .location = "/b"}},
        {"http://h.test/b", {.status = 303, .location = "/c"}},
        {"http://h.test/c", {.status = 307, .location = "/d"}},
        {"http://h.test/d", {.status = 308, .location = "http://other.test/e"}},
        {"http://other.test/e", {.body = "far"}}},
       {"http://h.test/a", "http://h.test/b", "http://h.test/c", "http://h.test/d",
        "http://other.test/e"},
       {"", "http://h.test/a", "http://h.test/b", "http://h.test/c", "http://h.test/d"},
       "far"},
      {"from https to http no Referer",
       "https://h.test/",
       {{"https://h.test/a", {.status = 302, .location = "http://h.test/b"}},
        {"http://h.test/b", {.body = "plain"}}},
       {"https://h.test/a", "http://h.test/b"},
       {"", ""},
       "plain"},
      {"no credentials or fragment in the Referer",
       "http://op:s3cret@h.test/",
       {{"http://op:s3cret@h.test/a#top", {.status = 302, .location = "/b"}},
        {"http://op:s3cret@h.test/b", {.body = "in"}}},
       {"http://op:s3cret@h.test/a#top", "http://op:s3cret@h.test/b"},
       {"", "http://h.test/a"},
       "in"},
      {"a 300 is final",
       "http://h.test/",
       {{"http://h.test/a", {.status = 300, .location = "/b", .body = "choices"}}},
       {"http://h.test/a"},
       {""},
       "choices"},
      {"a redirect without a Location is final",
       "http://h.test/",
       {{"http://h.test/a", {.status = 302, .body = "nowhere"}}},
       {"http://h.test/a"},
       {""},
       "nowhere"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client(c.base);
    client.script->answers = c.answers;
    std::string body;
    Outcome outcome;
    const std::string first = c.urls.front().substr(c.base.size());
    const Status s = client.query.Get(first, &body, 1 << 20, &outcome);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(body, c.body);
    EXPECT_THAT(client.Urls(), ElementsAreArray(c.urls));
    EXPECT_THAT(client.Referers(), ElementsAreArray(c.referers));
    EXPECT_EQ(outcome.redirects, static_cast<int>(c.urls.size()) - 1);
    EXPECT_EQ(outcome.url.text, c.urls.back());
  }
}

// Where the exchange stops, the outcome names the URL of that hop, and the error does not (AtUrl
// puts it in front, once); a failure of the client itself names none.
TEST(HttpQueryPolicyTest, StopsAndSaysWhere) {
  std::map<std::string, ScriptedAnswer> chain;  // r0 -> r1 -> ... -> r11, each a redirect.
  for (int i = 0; i < 12; ++i) {
    chain["http://h.test/r" + std::to_string(i)] = {.status = 302,
                                                    .location = "r" + std::to_string(i + 1)};
  }
  const struct {
    const char* name;
    std::map<std::string, ScriptedAnswer> answers;
    bool prepare_fails;
    size_t hops;
    std::string error;       // The whole message.
    std::string stopped_at;  // The outcome's URL; empty for none.
  } kCases[] = {
      {"ten requests and no more", chain, false, kMaxRequests, "stopped after 10 redirects",
       "http://h.test/r9"},
      {"a redirect to another scheme",
       {{"http://h.test/r0", {.status = 301, .location = "ftp://h.test/f"}}},
       false,
       1,
       "redirect to URL scheme \"ftp\", which is not http or https",
       "http://h.test/r0"},
      {"a hop that fails after a redirect",
       {{"http://h.test/r0", {.status = 302, .location = "/b"}},
        {"http://h.test/b", {.failure = "Connection reset by peer"}}},
       false,
       2,
       "Connection reset by peer",
       "http://h.test/b"},
      {"a body over the cap",
       {{"http://h.test/r0", {.body = std::string(65, 'x')}}},
       false,
       1,
       "answer body larger than the limit",
       "http://h.test/r0"},
      {"the client cannot be set up", {}, true, 0, "cannot create an HTTP client handle", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client("http://h.test/");
    client.script->answers = c.answers;
    client.script->prepare_fails = c.prepare_fails;
    std::string body = "left over";
    Outcome outcome;
    const Status s = client.query.Get("r0", &body, 64, &outcome);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.error);
    EXPECT_EQ(body, "");
    EXPECT_EQ(client.script->hops.size(), c.hops);
    EXPECT_EQ(outcome.url.text, c.stopped_at);
    // As the short Get and a record's fetch name it: once.
    EXPECT_EQ(AtUrl(s, outcome).message(),
              c.stopped_at.empty() ? c.error : "GET " + c.stopped_at + ": " + c.error);
  }
}

// Cookies set on a redirect go with the next hop to their host, not to another; the jar outlives
// the Get, and the map of values seen holds what applied to each final URL.
TEST(HttpQueryPolicyTest, CookiesAcrossHops) {
  ScriptedClient client("http://h.test/");
  client.script->answers = {
      {"http://h.test/login",
       {.status = 302, .location = "/home", .set_cookie = {"sid=1; Path=/", "tmp=x; Max-Age=0"}}},
      {"http://h.test/home",
       {.status = 302, .location = "http://other.test/x", .set_cookie = {"seen=home"}}},
      {"http://other.test/x", {.set_cookie = {"o=2"}, .body = "there"}},
  };
  std::string body;
  ASSERT_TRUE(client.query.Get("login", &body).ok());
  EXPECT_EQ(body, "there");
  EXPECT_THAT(client.CookiesSent(), ElementsAreArray({"", "sid=1", ""}));
  EXPECT_EQ(client.query.Cookies, (std::map<std::string, std::string>{{"o", "2"}}));

  // A later Get under the same base: the jar's cookies go out, and the final URL's join the map.
  client.script->hops.clear();
  client.script->answers["http://h.test/home"] = {.body = "home"};
  ASSERT_TRUE(client.query.Get("home", &body).ok());
  EXPECT_EQ(body, "home");
  ASSERT_EQ(client.script->hops.size(), 1u);
  EXPECT_EQ(client.script->hops[0].cookie, "sid=1; seen=home");
  EXPECT_EQ(client.query.Cookies,
            (std::map<std::string, std::string>{{"o", "2"}, {"seen", "home"}, {"sid", "1"}}));
}

// The whole-request bound counts every hop: once it has passed, no further hop is sent.
TEST(HttpQueryPolicyTest, TheDeadlinePassesBetweenHops) {
  const struct {
    const char* name;
    std::chrono::milliseconds first_takes;
    size_t hops;
    std::string error;  // Empty: the Get succeeds.
  } kCases[] = {
      {"within the bound", 0ms, 2, ""},
      {"the bound passed in the first hop", 80ms, 1,
       "request not done within 40 ms, redirects included"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client("http://h.test/");
    client.script->answers = {
        {"http://h.test/a", {.status = 302, .location = "/b", .takes = c.first_takes}},
        {"http://h.test/b", {.body = "b"}},
    };
    std::string body;
    Outcome outcome;
    const Status s = client.query.Get("a", &body, 1 << 20, &outcome, 40ms);
    EXPECT_EQ(client.script->hops.size(), c.hops);
    if (c.error.empty()) {
      EXPECT_THAT(s, IsOk());
      EXPECT_EQ(body, "b");
    } else {
      EXPECT_EQ(s.message(), c.error);
      EXPECT_EQ(body, "");
    }
  }
}

}  // namespace
}  // namespace plek::http
