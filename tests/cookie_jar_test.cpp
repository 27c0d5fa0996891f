// The cookie store against the rules of RFC 6265: parsing, domain and path matching, host-only
// cookies, expiry on a movable clock, Secure, and the order of the Cookie header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/cookie_date.h"
#include "http/cookie_jar.h"
#include "http/url.h"

namespace plek::http {
namespace {

constexpr long long kStart = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr char kInAMinute[] = "Thu, 01 Jan 2026 00:01:00 GMT";
constexpr char kPast[] = "Wed, 31 Dec 2025 23:59:00 GMT";
constexpr char kFarFuture[] = "Fri, 31 Dec 9999 23:59:59 GMT";

Url MustParse(const std::string& text) {
  Url url;
  const Status s = ParseUrl(text, &url);
  EXPECT_TRUE(s.ok()) << text << ": " << s.message();
  return url;
}

// A jar on a clock that the test moves.
struct ClockedJar {
  long long now = kStart;
  CookieJar jar{[this] { return CookieTime(std::chrono::seconds(now)); }};
};

TEST(CookieJarTest, FollowsRfc6265) {
  static const struct {
    const char* name;
    const char* from;  // The URL whose answer set the cookies.
    std::vector<std::string> set_cookie;
    long long later;   // Seconds the clock moves before asking.
    const char* ask;   // The URL asked for.
    const char* want;  // Its Cookie header.
  } kCases[] = {
      // Host-only and Domain.
      {"host-only goes to its host",
       "http://example.com/",
       {"a=1"},
       0,
       "http://example.com/",
       "a=1"},
      {"host-only skips subdomains",
       "http://example.com/",
       {"a=1"},
       0,
       "http://www.example.com/",
       ""},
      {"domain cookie reaches subdomains",
       "http://www.example.com/",
       {"a=1; Domain=example.com"},
       0,
       "http://a.b.example.com/",
       "a=1"},
      {"domain cookie reaches the domain",
       "http://www.example.com/",
       {"a=1; Domain=example.com"},
       0,
       "http://example.com/",
       "a=1"},
      {"domain cookie skips look-alikes",
       "http://www.example.com/",
       {"a=1; Domain=example.com"},
       0,
       "http://notexample.com/",
       ""},
      {"leading dot of Domain dropped",
       "http://www.example.com/",
       {"a=1; Domain=.example.com"},
       0,
       "http://example.com/",
       "a=1"},
      {"Domain compared without case",
       "http://www.example.com/",
       {"a=1; Domain=EXAMPLE.Com"},
       0,
       "http://x.example.com/",
       "a=1"},
      {"Domain outside the host refused",
       "http://example.com/",
       {"a=1; Domain=other.com"},
       0,
       "http://other.com/",
       ""},
      {"Domain off a label boundary refused",
       "http://badexample.com/",
       {"a=1; Domain=example.com"},
       0,
       "http://example.com/",
       ""},
      {"no public-suffix list: Domain=com kept",
       "http://example.com/",
       {"a=1; Domain=com"},
       0,
       "http://other.com/",
       "a=1"},
      {"IP host: partial Domain refused",
       "http://127.0.0.1/",
       {"a=1; Domain=0.0.1"},
       0,
       "http://127.0.0.1/",
       ""},
      {"IP host: Domain equal to it kept",
       "http://127.0.0.1/",
       {"a=1; Domain=127.0.0.1"},
       0,
       "http://127.0.0.1/",
       "a=1"},
      {"empty Domain leaves it host-only",
       "http://www.example.com/",
       {"a=1; Domain="},
       0,
       "http://a.www.example.com/",
       ""},
      {"host-only and Domain of one host are one cookie",
       "http://example.com/",
       {"a=1", "a=2; Domain=example.com"},
       0,
       "http://example.com/",
       "a=2"},

      // Paths.
      {"default path is the directory", "http://h/a/b/c", {"a=1"}, 0, "http://h/a/b/x", "a=1"},
      {"default path: no sibling prefix", "http://h/a/b/c", {"a=1"}, 0, "http://h/a/bc", ""},
      {"default path: not the parent", "http://h/a/b/c", {"a=1"}, 0, "http://h/a", ""},
      {"default path of a top file is /", "http://h/file", {"a=1"}, 0, "http://h/other", "a=1"},
      {"Path reaches below it", "http://h/", {"a=1; Path=/x"}, 0, "http://h/x/y", "a=1"},
      {"Path: the same path", "http://h/", {"a=1; Path=/x"}, 0, "http://h/x", "a=1"},
      {"Path: no sibling prefix", "http://h/", {"a=1; Path=/x"}, 0, "http://h/xy", ""},
      {"Path with a trailing /", "http://h/", {"a=1; Path=/a/"}, 0, "http://h/a/b", "a=1"},
      {"Path with a trailing /: not without it",
       "http://h/",
       {"a=1; Path=/a/"},
       0,
       "http://h/a",
       ""},
      {"relative Path falls back to the default",
       "http://h/a/b",
       {"a=1; Path=x"},
       0,
       "http://h/",
       ""},
      {"last Path wins", "http://h/", {"a=1; Path=/x; Path=/y"}, 0, "http://h/y", "a=1"},
      {"query is not part of the path", "http://h/a/b?x=/c/d", {"a=1"}, 0, "http://h/a/z", "a=1"},

      // Secure and HttpOnly.
      {"Secure not sent over http", "https://h/", {"a=1; Secure"}, 0, "http://h/", ""},
      {"Secure sent over https", "https://h/", {"a=1; Secure"}, 0, "https://h/", "a=1"},
      {"HttpOnly sent to HTTP", "http://h/", {"a=1; HttpOnly"}, 0, "http://h/", "a=1"},

      // Expiry.
      {"Max-Age: still there at the end", "http://h/", {"a=1; Max-Age=60"}, 60, "http://h/", "a=1"},
      {"Max-Age: gone after it", "http://h/", {"a=1; Max-Age=60"}, 61, "http://h/", ""},
      {"Expires: still there before it",
       "http://h/",
       {std::string("a=1; Expires=") + kInAMinute},
       30,
       "http://h/",
       "a=1"},
      {"Expires: gone after it",
       "http://h/",
       {std::string("a=1; Expires=") + kInAMinute},
       61,
       "http://h/",
       ""},
      {"Expires in the past not kept",
       "http://h/",
       {std::string("a=1; Expires=") + kPast},
       0,
       "http://h/",
       ""},
      {"Max-Age over an earlier Expires",
       "http://h/",
       {std::string("a=1; Max-Age=60; Expires=") + kPast},
       30,
       "http://h/",
       "a=1"},
      {"Max-Age over a later Expires",
       "http://h/",
       {std::string("a=1; Expires=") + kFarFuture + "; Max-Age=0"},
       0,
       "http://h/",
       ""},
      {"Max-Age=0 removes the cookie", "http://h/", {"a=1", "a=2; Max-Age=0"}, 0, "http://h/", ""},
      {"negative Max-Age removes the cookie",
       "http://h/",
       {"a=1", "a=2; Max-Age=-5"},
       0,
       "http://h/",
       ""},
      {"expired Expires removes the cookie",
       "http://h/",
       {"a=1", std::string("a=x; Expires=") + kPast},
       0,
       "http://h/",
       ""},
      {"removal needs the same path",
       "http://h/",
       {"a=1; Path=/", "a=x; Path=/v1; Max-Age=0"},
       0,
       "http://h/v1/x",
       "a=1"},
      {"bad Max-Age ignored", "http://h/", {"a=1; Max-Age=1a"}, 1000000, "http://h/", "a=1"},
      {"bad Expires ignored", "http://h/", {"a=1; Expires=someday"}, 1000000, "http://h/", "a=1"},
      {"bad Max-Age leaves Expires in force",
       "http://h/",
       {std::string("a=1; Expires=") + kInAMinute + "; Max-Age=soon"},
       61,
       "http://h/",
       ""},
      {"huge Max-Age saturates",
       "http://h/",
       {"a=1; Max-Age=99999999999999999999999"},
       1000000,
       "http://h/",
       "a=1"},

      // Parsing.
      {"no = ignored", "http://h/", {"novalue", "b=2"}, 0, "http://h/", "b=2"},
      {"empty name ignored", "http://h/", {"=1", "b=2"}, 0, "http://h/", "b=2"},
      {"empty value kept", "http://h/", {"a="}, 0, "http://h/", "a="},
      {"value up to the first ;", "http://h/", {"a=x=y; Path=/"}, 0, "http://h/", "a=x=y"},
      {"white space trimmed",
       "http://h/v1/x",
       {" \ta = 1 ; Path = /v1 ;"},
       0,
       "http://h/v1/y",
       "a=1"},
      {"attribute names without case", "http://h/", {"a=1; mAX-aGE=60"}, 61, "http://h/", ""},
      {"unknown attributes ignored",
       "http://h/",
       {"a=1; Priority=High; SameSite=Lax"},
       0,
       "http://h/",
       "a=1"},

      // Order: longer paths first, then earlier creation.
      {"longer paths first",
       "http://h/",
       {"a=1; Path=/", "b=2; Path=/v1/x", "c=3; Path=/v1"},
       0,
       "http://h/v1/x/y",
       "b=2; c=3; a=1"},
      {"equal paths in creation order",
       "http://h/",
       {"z=1", "a=2", "m=3"},
       0,
       "http://h/",
       "z=1; a=2; m=3"},
      {"a replacement keeps its place",
       "http://h/",
       {"a=1", "b=2", "a=3"},
       0,
       "http://h/",
       "a=3; b=2"},
      {"one name on two paths: both sent",
       "http://h/",
       {"id=root; Path=/", "id=deep; Path=/v1"},
       0,
       "http://h/v1/x",
       "id=deep; id=root"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClockedJar clocked;
    clocked.jar.SetCookies(MustParse(c.from), c.set_cookie);
    clocked.now += c.later;
    EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(MustParse(c.ask))), c.want);
  }
}

TEST(CookieJarTest, OrdersByCreationTimeAcrossStores) {
  ClockedJar clocked;
  const Url url = MustParse("http://h/");
  clocked.jar.SetCookies(url, {"late=1"});
  clocked.now -= 100;  // A clock set back: the later store has the earlier creation time.
  clocked.jar.SetCookies(url, {"early=2"});
  EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(url)), "early=2; late=1");
}

TEST(CookieJarTest, RecordsWhatTheAnswerSet) {
  ClockedJar clocked;
  clocked.jar.SetCookies(MustParse("https://www.example.com/a/b"),
                         {"s=1; Domain=example.com; Path=/; Secure; HttpOnly; Max-Age=10", "h=2"});
  const std::vector<Cookie> all = clocked.jar.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].domain, "example.com");
  EXPECT_FALSE(all[0].host_only);
  EXPECT_TRUE(all[0].secure);
  EXPECT_TRUE(all[0].http_only);
  EXPECT_TRUE(all[0].persistent);
  EXPECT_EQ(all[0].expiry, CookieTime(std::chrono::seconds(kStart + 10)));
  EXPECT_EQ(all[1].domain, "www.example.com");
  EXPECT_TRUE(all[1].host_only);
  EXPECT_EQ(all[1].path, "/a");
  EXPECT_FALSE(all[1].persistent);
  EXPECT_EQ(all[1].expiry, CookieTime::max());

  clocked.now += 11;
  ASSERT_EQ(clocked.jar.All().size(), 1u);  // The expired one is evicted.
}

TEST(CookieDateTest, ParsesTheFormatsServersSend) {
  static const struct {
    const char* text;
    long long want;
  } kCases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"6 nov 1994 8:49:37", 784111777},
      {"1994 NOVEMBER 06 08:49:37", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"1 Jan 70 00:00:00", 0},
      {"1 Jan 69 00:00:00", 3124224000},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"Mon, 01 Jan 1601 00:00:00 GMT", -11644473600},
      {"1st Jan 2026 00:00:00", 1767225600},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<CookieTime> t = ParseCookieDate(c.text);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->time_since_epoch().count(), c.want);
  }
}

TEST(CookieDateTest, RefusesDatesTheAlgorithmFails) {
  static const char* const kCases[] = {
      "",
      "Thu, 01 Jan 2026",                // no time
      "Jan 2026 00:00:00",               // no day
      "01 2026 00:00:00",                // no month
      "01 Jan 00:00:00",                 // no year
      "Wed, 30 Feb 2022 00:00:00 GMT",   // no such day
      "Thu, 32 Jan 2026 00:00:00 GMT",   // day out of range
      "Thu, 01 Jan 1600 00:00:00 GMT",   // before 1601
      "Thu, 01 Jan 2026 24:00:00 GMT",   // hour out of range
      "Thu, 01 Jan 2026 00:60:00 GMT",   // minute out of range
      "Thu, 01 Jan 2026 00:00:60 GMT",   // second out of range
      "Thu, 01 Jan 2026 000:00:00 GMT",  // three-digit hour
  };
  for (const char* text : kCases) {
    EXPECT_FALSE(ParseCookieDate(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace plek::http
