// The query client's bounds on cookies: the map of values seen stops taking new names, and a
// Cookie header too long to send fails the request in our words, before libcurl refuses it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "http/cookie_jar.h"
#include "http/http_query.h"
#include "support/scripted_server.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using plek::testing::IsOk;
using ::testing::HasSubstr;

// An answer whose head carries `set_cookie`, one Set-Cookie header each.
std::string AnswerSetting(const std::vector<std::string>& set_cookie) {
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n";
  for (const std::string& value : set_cookie) answer.append("Set-Cookie: ").append(value) += "\r\n";
  return answer + "\r\n{}";
}

// "<stem><i>" padded with zeros to `width` digits.
std::string Numbered(const std::string& stem, int i, size_t width) {
  std::string digits = std::to_string(i);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return stem + digits;
}

// The n-th answer (from 0) sets `per_answer` cookies named "<n>_<j>" with a value of
// `value_bytes`.
class NewNamesEveryAnswer {
 public:
  NewNamesEveryAnswer(int per_answer, size_t value_bytes)
      : server_([this, per_answer, value_bytes](int fd, const std::atomic<bool>&) {
          const int n = answered_++;
          std::vector<std::string> set_cookie;
          for (int j = 0; j < per_answer; ++j) {
            set_cookie.push_back(Numbered("n", n, 3) + "_" + Numbered("", j, 2) + "=" +
                                 std::string(value_bytes, 'v'));
          }
          (void)testing::SendAll(fd, AnswerSetting(set_cookie));
        }) {}

  std::string BaseUrl() const { return server_.BaseUrl(); }
  int port() const { return server_.port(); }

 private:
  std::atomic<int> answered_{0};
  testing::ScriptedServer server_;
};

TEST(HttpQueryCookieMapTest, StopsTakingNewNamesAtItsBounds) {
  static const struct {
    const char* name;
    int answers;
    size_t value_bytes;  // Name "nNNN_JJ" (7 bytes) and value.
    size_t want_names;
  } kCases[] = {
      // The jar keeps 50 of them; the map would keep all 3050.
      {"by names", 61, 1, kMaxCookieMapNames},
      // 4096 bytes a cookie: 1024 of them fill 4 MiB.
      {"by bytes", 21, kMaxCookieBytes - 7, kMaxCookieMapBytes / kMaxCookieBytes},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NewNamesEveryAnswer server(50, c.value_bytes);
    ASSERT_NE(server.port(), 0);
    HttpQuery query;
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    for (int i = 0; i < c.answers; ++i) {
      const Status s = query.Get("v1/x", &body);
      ASSERT_THAT(s, IsOk()) << i;
    }
    EXPECT_EQ(query.Cookies.size(), c.want_names);
    // The first names came and stayed; the last ones found the map full.
    EXPECT_TRUE(query.Cookies.contains("n000_00"));
    EXPECT_FALSE(query.Cookies.contains(Numbered("n", c.answers - 1, 3) + "_49"));
  }
}

TEST(HttpQueryCookieMapTest, AFullMapStillTakesNewValues) {
  std::atomic<int> answered{0};
  testing::ScriptedServer server([&](int fd, const std::atomic<bool>&) {
    const int n = answered++;
    std::vector<std::string> set_cookie;
    if (n < 61) {
      for (int j = 0; j < 50; ++j) set_cookie.push_back("c" + std::to_string(n * 50 + j) + "=old");
    } else {
      set_cookie = {"c0=new", "c2999=new", "c3000=new"};
    }
    (void)testing::SendAll(fd, AnswerSetting(set_cookie));
  });
  ASSERT_NE(server.port(), 0);
  HttpQuery query;
  query.Init(server.BaseUrl(), HttpEnvironment());
  std::string body;
  for (int i = 0; i < 62; ++i) ASSERT_TRUE(query.Get("v1/x", &body).ok()) << i;
  ASSERT_EQ(query.Cookies.size(), kMaxCookieMapNames);
  EXPECT_EQ(query.Cookies.at("c0"), "new");
  EXPECT_EQ(query.Cookies.at("c2999"), "new");
  EXPECT_FALSE(query.Cookies.contains("c3000"));

  // Init empties the map, and its count with it.
  query.Init(server.BaseUrl(), HttpEnvironment());
  EXPECT_TRUE(query.Cookies.empty());
  ASSERT_TRUE(query.Get("v1/x", &body).ok());
  EXPECT_EQ(query.Cookies.size(), 3u);
}

// Hands out the cookies it was given for every URL.
class FixedCookies : public CookieStore {
 public:
  explicit FixedCookies(std::vector<Cookie> cookies) : cookies_(std::move(cookies)) {}
  std::vector<Cookie> CookiesFor(const Url&) override { return cookies_; }
  void SetCookies(const Url&, const std::vector<std::string>&) override {}

 private:
  std::vector<Cookie> cookies_;
};

// Cookies "k<i>=vvv..." whose Cookie header is exactly `header_bytes` long.
std::vector<Cookie> CookiesOfHeaderSize(size_t header_bytes) {
  std::vector<Cookie> cookies;
  size_t size = 0;
  for (int i = 0; size < header_bytes; ++i) {
    Cookie cookie;
    cookie.name = Numbered("k", i, 4);
    const size_t overhead = (size == 0 ? 0 : 2) + cookie.name.size() + 1;
    const size_t left = header_bytes - size;
    cookie.value.assign(left > overhead ? std::min<size_t>(4000, left - overhead) : 0, 'v');
    size += overhead + cookie.value.size();
    cookies.push_back(std::move(cookie));
  }
  EXPECT_EQ(CookieHeaderValue(cookies).size(), header_bytes);
  return cookies;
}

TEST(HttpQueryCookieHeaderTest, RefusesToSendMoreThanItsBound) {
  static const struct {
    const char* name;
    size_t header_bytes;
    bool sent;
  } kCases[] = {
      {"at the bound", kMaxCookieHeaderBytes, true},
      {"a byte over", kMaxCookieHeaderBytes + 1, false},
      {"over libcurl's own bound", size_t{3} << 19, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server(
        [](int fd, const std::atomic<bool>&) { (void)testing::SendAll(fd, AnswerSetting({})); });
    ASSERT_NE(server.port(), 0);
    HttpQuery query;
    query.Init(server.BaseUrl(), HttpEnvironment());
    query.jar = std::make_unique<FixedCookies>(CookiesOfHeaderSize(c.header_bytes));
    std::string body;
    const Status s = query.Get("v1/x", &body);
    if (c.sent) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, "{}");
      EXPECT_EQ(server.requests(), 1);
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(),
                  HasSubstr("Cookie header of " + std::to_string(c.header_bytes) +
                            " bytes, more than the " + std::to_string(kMaxCookieHeaderBytes)));
      EXPECT_EQ(server.requests(), 0);
      EXPECT_TRUE(query.Cookies.empty());
    }
  }
}

// The shape a catalog can make with the real jar: each answer fills the per-domain limit of one
// more of the domains that the host lies in, until what applies passes the bound.
TEST(HttpQueryCookieHeaderTest, CountsTheCookiesOfEveryDomainThatApplies) {
  static const char* const kDomains[] = {"a.b.c.d.e.localhost", "b.c.d.e.localhost",
                                         "c.d.e.localhost",     "d.e.localhost",
                                         "e.localhost",         "localhost"};
  std::atomic<int> answered{0};
  testing::ScriptedServer server([&](int fd, const std::atomic<bool>&) {
    const int n = answered++;
    std::vector<std::string> set_cookie;
    for (size_t j = 0; j < kMaxCookiesPerDomain && n < 6; ++j) {
      set_cookie.push_back(Numbered("d", n, 1) + "_" + Numbered("", static_cast<int>(j), 2) + "=" +
                           std::string(4000, 'v') + "; Domain=" + kDomains[n]);
    }
    (void)testing::SendAll(fd, AnswerSetting(set_cookie));
  });
  ASSERT_NE(server.port(), 0);
  HttpQuery query;
  query.Init("http://a.b.c.d.e.localhost:" + std::to_string(server.port()) + "/",
             HttpEnvironment());
  std::string body;
  // 50 cookies of 4 KiB apply after the first answer: they fit. Unbounded, they would grow to 300
  // (1.2 MB), past libcurl's 1 MiB, and every request would fail with "Out of memory".
  for (int i = 0; i < 2; ++i) {
    const Status s = query.Get("v1/x", &body);
    ASSERT_THAT(s, IsOk()) << i;
  }
  // 100 do not, nor will they ever.
  for (int i = 0; i < 4; ++i) {
    const Status s = query.Get("v1/x", &body);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("the 100 cookies that apply come to a Cookie header of"));
  }
  EXPECT_EQ(server.requests(), 2);
}

}  // namespace
}  // namespace plek::http
