// The cookie store against the rules of RFC 6265: parsing, domain and path matching, host-only
// cookies, expiry on a movable clock, Secure, and the order of the Cookie header.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http/cookie_date.h"
#include "http/cookie_jar.h"
#include "http/url.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using plek::testing::IsOk;

// The moment at which each ClockedJar starts. The date strings below are fixed against it:
// kInAMinute is 60 seconds later and kPast 60 seconds earlier. Moving it means rewriting both, and
// the literal Expires dates in ExpiresToTheMillisecond.
constexpr long long kStart = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr char kInAMinute[] = "Thu, 01 Jan 2026 00:01:00 GMT";
constexpr char kPast[] = "Wed, 31 Dec 2025 23:59:00 GMT";
constexpr char kFarFuture[] = "Fri, 31 Dec 9999 23:59:59 GMT";

// Uses EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
// that returns a Url. A text that does not parse therefore marks the test as failed, but the test
// runs on with whatever `url` then holds.
Url MustParse(const std::string& text) {
  Url url;
  const Status s = ParseUrl(text, &url);
  EXPECT_THAT(s, IsOk()) << text;
  return url;
}

// "<stem><i>=1". Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal plus a
// temporary string.
std::string NumberedCookie(std::string_view stem, size_t i) {
  std::string cookie(stem);
  cookie.append(std::to_string(i)).append("=1");
  return cookie;
}

// A jar on a clock that the test moves, in milliseconds.
struct ClockedJar {
  // Declared before `jar` so that it has its value before the jar is built with a clock that reads
  // it.
  std::chrono::milliseconds now = std::chrono::seconds(kStart);
  // The lambda holds the address of this object and reads `now` at each call, so a test moves time
  // just by assigning to `now`. The object has to stay where it was built: a jar copied or moved
  // out of it would go on reading the old address.
  CookieJar jar{[this] { return CookieTime(now); }};
};

// Each case gets a fresh jar, stores one answer at kStart, moves the clock and compares the whole
// Cookie header. An empty `want` shows only that nothing was sent. It does not tell a refused
// cookie from one that is stored but does not match; the tests that count All() do that.
TEST(CookieJarTest, FollowsRfc6265) {
  static const struct {
    const char* name;
    // Also gives the default path when no usable Path is set: its path up to, but without, the
    // last slash. "/a/b/c" gives "/a/b", which reaches "/a/b/x" but neither "/a/bc" nor "/a",
    // while "/file" gives "/".
    const char* from;  // The URL whose answer set the cookies.
    // The Set-Cookie lines of one answer, taken in order, so a later line can replace or remove
    // what an earlier one stored: "a=1" and then "a=2; Max-Age=0" leaves nothing.
    std::vector<std::string> set_cookie;
    // A cookie is still live at its expiry time: Max-Age=60 is sent at 60 and gone at 61. The
    // cases with a bad attribute wait 1000000 seconds, over eleven days, to show that the cookie
    // got no expiry from it.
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
      {"default path of a top file is Path=/ itself",
       "http://h/login",
       {"a=1", "a=2; Path=/"},
       0,
       "http://h/",
       "a=2"},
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
    // Moved only after the cookies are stored, so that Max-Age counts from kStart and `later` is
    // the age of the cookies when they are asked for.
    clocked.now += std::chrono::seconds(c.later);
    EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(MustParse(c.ask))), c.want);
  }
}

// An address has no parent domains: a Domain cookie for a suffix of it is refused, not just left
// unsent, and an address is never sent one that a name set.
TEST(CookieJarTest, AnAddressTakesNoDomainCookieOfItsSuffix) {
  static const struct {
    const char* from;
    const char* set_cookie;
    // Cookies held after the answer. This is what separates a refusal (0) from a cookie that is
    // kept but not sent (1 with an empty `want`).
    size_t stored;
    const char* ask;
    const char* want;
  } kCases[] = {
      {"http://127.0.0.1/", "a=1; Domain=0.0.1", 0, "http://127.0.0.1/", ""},
      {"http://127.0.0.1/", "a=1; Domain=1", 0, "http://127.0.0.1/", ""},
      {"http://127.0.0.1./", "a=1; Domain=0.0.1.", 0, "http://127.0.0.1./", ""},
      {"http://127.1./", "a=1; Domain=1.", 0, "http://127.1./", ""},
      {"http://0x7f.1./", "a=1; Domain=1.", 0, "http://0x7f.1./", ""},
      {"http://[::1]/", "a=1; Domain=1", 0, "http://[::1]/", ""},
      {"http://127.0.0.1/", "a=1; Domain=127.0.0.1", 1, "http://127.0.0.1/", "a=1"},
      {"http://127.0.0.1./", "a=1", 1, "http://127.0.0.1./", "a=1"},
      // A name whose last labels look like an address keeps them for itself and its kind.
      {"http://x.0.0.1/", "a=1; Domain=0.0.1", 1, "http://127.0.0.1/", ""},
      {"http://x.0.0.1/", "a=1; Domain=0.0.1", 1, "http://y.0.0.1/", "a=1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.set_cookie);
    ClockedJar clocked;
    clocked.jar.SetCookies(MustParse(c.from), {c.set_cookie});
    EXPECT_EQ(clocked.jar.All().size(), c.stored);
    EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(MustParse(c.ask))), c.want);
  }
}

// The jar's own clock, which the other tests replace, keeps milliseconds: a cookie made inside a
// second is not dated to its start.
TEST(CookieJarTest, TheSystemClockKeepsMilliseconds) {
  using std::chrono::milliseconds;
  // Built without a clock argument, so it reads the real time. That is why this test can only
  // bracket the creation time between two readings of its own.
  CookieJar jar;
  const Url url = MustParse("http://h/");
  // Each round uses a new name, so the store grows by one and the new cookie is the last in All().
  // One round alone could miss a clock cut to whole seconds, if the second turned between `before`
  // and the store.
  for (size_t i = 0; i < 3; ++i) {
    // Rounded down to the millisecond because the creation time may be too. With a finer `before`,
    // a cookie made 0.3 ms later could seem older than it: 5.2504 s against a creation time of
    // 5.250 s.
    CookieTime before = std::chrono::floor<milliseconds>(std::chrono::system_clock::now());
    while (before.time_since_epoch() % std::chrono::seconds(1) == milliseconds(0)) {
      std::this_thread::sleep_for(milliseconds(1));  // Off the second, where both forms agree.
      before = std::chrono::floor<milliseconds>(std::chrono::system_clock::now());
    }
    jar.SetCookies(url, {NumberedCookie("c", i) + "; Max-Age=60"});
    // Not rounded down, so it stays an upper bound for a creation time that was.
    const auto after = std::chrono::system_clock::now();
    const std::vector<Cookie> all = jar.All();
    // Has to be an ASSERT: back() on an empty vector is undefined.
    ASSERT_EQ(all.size(), i + 1);
    EXPECT_GE(all.back().creation, before) << i;
    EXPECT_LE(all.back().creation, after) << i;
    // Exact equality needs creation and expiry to come from one reading of the clock. Two readings
    // could fall a millisecond apart.
    EXPECT_EQ(all.back().expiry, all.back().creation + std::chrono::seconds(60)) << i;
  }
}

// Both cookies have the path "/", so path length does not decide and the creation time must. Order
// of insertion would give "late=1" first.
TEST(CookieJarTest, OrdersByCreationTimeAcrossStores) {
  ClockedJar clocked;
  const Url url = MustParse("http://h/");
  clocked.jar.SetCookies(url, {"late=1"});
  clocked.now -= std::chrono::seconds(
      100);  // A clock set back: the later store has the earlier creation time.
  clocked.jar.SetCookies(url, {"early=2"});
  EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(url)), "early=2; late=1");
}

// Looks at the stored fields rather than at a header, since host_only, http_only and persistent do
// not show there. The first cookie sets everything by attribute, the second nothing, so the second
// shows the defaults: the host itself and the directory "/a" of "/a/b".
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
  // Max-Age=10 is turned into a point in time when the cookie is stored: kStart + 10 seconds.
  EXPECT_EQ(all[0].expiry, CookieTime(std::chrono::seconds(kStart + 10)));
  EXPECT_EQ(all[1].domain, "www.example.com");
  EXPECT_TRUE(all[1].host_only);
  EXPECT_EQ(all[1].path, "/a");
  EXPECT_FALSE(all[1].persistent);
  // A cookie with neither Max-Age nor Expires carries the largest time there is, so comparing it
  // with the clock does not make it expire.
  EXPECT_EQ(all[1].expiry, CookieTime::max());

  // One second past Max-Age=10. No request is made in between, so All() has to leave out expired
  // cookies without help from CookiesFor.
  clocked.now += std::chrono::seconds(11);
  ASSERT_EQ(clocked.jar.All().size(), 1u);  // The expired one is evicted.
}

// Pins both edges of the lifetime. Set at 250 ms with Max-Age=1, a cookie expires at 1250, is sent
// at 1250 and is gone at 1251. Had its creation been cut to the whole second, it would expire at
// 1000 and the first case would fail.
TEST(CookieJarTest, ExpiresToTheMillisecond) {
  static const struct {
    const char* name;
    const char* set_cookie;
    long long set_at_ms;  // Past kStart, when the answer comes.
    long long ask_at_ms;  // Past kStart.
    const char* want;
  } kCases[] = {
      {"Max-Age: sent at its last millisecond", "a=1; Max-Age=1", 250, 1250, "a=1"},
      {"Max-Age: gone a millisecond later", "a=1; Max-Age=1", 250, 1251, ""},
      {"Expires: sent at its time", "a=1; Expires=Thu, 01 Jan 2026 00:00:01 GMT", 0, 1000, "a=1"},
      {"Expires: gone a millisecond later", "a=1; Expires=Thu, 01 Jan 2026 00:00:01 GMT", 0, 1001,
       ""},
      {"Expires a millisecond ago is not kept", "a=1; Expires=Thu, 01 Jan 2026 00:00:01 GMT", 1001,
       1001, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClockedJar clocked;
    const Url url = MustParse("http://h/");
    // Both times are set outright from kStart, not added up, so each row reads as two points on
    // one time line. The clock has to be set before SetCookies, which takes the creation time from
    // it.
    clocked.now = std::chrono::seconds(kStart) + std::chrono::milliseconds(c.set_at_ms);
    clocked.jar.SetCookies(url, {c.set_cookie});
    clocked.now = std::chrono::seconds(kStart) + std::chrono::milliseconds(c.ask_at_ms);
    EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(url)), c.want);
  }
}

// Each case stores "a=old" first, so a result of "a=old" shows two things: the bad line was
// dropped whole, not cut at the control character, and it did not disturb the cookie already
// there.
TEST(CookieJarTest, RefusesControlCharactersInNameAndValue) {
  static const struct {
    const char* name;
    // A std::string, not a char pointer, because one case holds a NUL: the length 6 keeps all of
    // "a=ne\0w", where a pointer would end after "a=ne". In new rows, mind that a \x escape
    // swallows the hex digits that follow it.
    std::string set_cookie;
    const char* want;  // Cookie header after "a=old" and then `set_cookie`.
  } kCases[] = {
      {"CR in the value", "a=new\rX-Injected: 1", "a=old"},
      {"LF in the value", "a=new\nx", "a=old"},
      {"NUL in the value", std::string("a=ne\0w", 6), "a=old"},
      {"escape in the value", "a=\x1b]0;title\x07", "a=old"},
      {"DEL in the value", "a=new\x7f", "a=old"},
      {"control in the name", "a\x01=new", "a=old"},
      {"control before the first ;", "a=new\x02; Path=/", "a=old"},
      {"tab inside the value kept", "a=n\tw", "a=n\tw"},
      {"control in an attribute only", "a=new; Priority=\x01", "a=new"},
      {"high bytes kept", "a=\xc3\xa9t\xc3\xa9", "a=\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClockedJar clocked;
    const Url url = MustParse("http://h/");
    clocked.jar.SetCookies(url, {"a=old", c.set_cookie});
    EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(url)), c.want);
  }
}

TEST(CookieJarTest, BoundsTheSizeOfOneCookie) {
  // The limit counts name and value together without the "=": one byte for "a" plus
  // kMaxCookieBytes - 1 is exactly the limit, and one more "v" goes over it.
  const std::string value_at_limit(kMaxCookieBytes - 1, 'v');  // With the name "a".
  // The slash makes this one byte longer than an attribute value may be. The next line cuts that
  // byte off to land exactly on the limit.
  const std::string long_path = "/" + std::string(kMaxAttributeValueBytes, 'p');
  const std::string path_at_limit = long_path.substr(0, kMaxAttributeValueBytes);
  // A cookie over the size limit is dropped whole, but an over-long Path loses only the attribute:
  // the cookie falls back to "/" and replaces "a=old". A Path at the limit is a different path, so
  // both cookies are sent, the longer path first.
  static const struct {
    const char* name;
    std::string set_cookie;
    std::string ask;
    std::string want;
  } kCases[] = {
      {"name and value at the limit kept", "a=" + value_at_limit, "http://h/x",
       "a=" + value_at_limit},
      {"one byte over ignored", "a=" + value_at_limit + "v", "http://h/x", "a=old"},
      {"white space around the value not counted", "a= " + value_at_limit + " ", "http://h/x",
       "a=" + value_at_limit},
      {"over-long Path ignored, default path taken", "a=new; Path=" + long_path, "http://h/x",
       "a=new"},
      {"Path at the attribute limit kept", "a=new; Path=" + path_at_limit,
       "http://h" + path_at_limit, "a=new; a=old"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClockedJar clocked;
    const Url url = MustParse("http://h/x");
    clocked.jar.SetCookies(url, {"a=old", c.set_cookie});
    EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(MustParse(c.ask))), c.want);
  }
}

TEST(CookieJarTest, HonoursNamePrefixes) {
  static const struct {
    const char* name;
    const char* from;
    const char* set_cookie;
    bool kept;
  } kCases[] = {
      {"__Secure- with Secure over https", "https://h/", "__Secure-a=1; Secure", true},
      {"__Secure- without Secure", "https://h/", "__Secure-a=1", false},
      {"__Secure- over http", "http://h/", "__Secure-a=1; Secure", false},
      {"__Secure- with a Domain", "https://www.h.test/", "__Secure-a=1; Secure; Domain=h.test",
       true},
      {"__secure- matched without case", "https://h/", "__secure-a=1", false},
      {"__Host- with Secure and Path=/", "https://h/", "__Host-a=1; Secure; Path=/", true},
      {"__Host- without Path", "https://h/", "__Host-a=1; Secure", false},
      {"__Host- with another Path", "https://h/", "__Host-a=1; Secure; Path=/x", false},
      {"__Host- with a Domain", "https://www.h.test/", "__Host-a=1; Secure; Path=/; Domain=h.test",
       false},
      {"__Host- with its own host as Domain", "https://h.test/",
       "__Host-a=1; Secure; Path=/; Domain=h.test", false},
      {"__Host- without Secure", "https://h/", "__Host-a=1; Path=/", false},
      {"__Host- over http", "http://h/", "__Host-a=1; Secure; Path=/", false},
      {"__HOST- matched without case", "https://h/", "__HOST-a=1; Path=/", false},
      {"a prefix inside the name is no prefix", "http://h/", "x__Host-a=1", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClockedJar clocked;
    clocked.jar.SetCookies(MustParse(c.from), {c.set_cookie});
    // The jar starts empty, so its size alone tells whether the cookie was accepted.
    EXPECT_EQ(clocked.jar.All().size(), c.kept ? 1u : 0u);
  }
}

// A refused line must be dropped before the store is touched, or it could replace or remove the
// good cookie. One forged line lacks Secure, the other has the wrong Path.
TEST(CookieJarTest, RefusedPrefixLeavesTheStoredCookie) {
  ClockedJar clocked;
  const Url url = MustParse("https://h/");
  clocked.jar.SetCookies(url, {"__Host-id=good; Secure; Path=/"});
  clocked.jar.SetCookies(url, {"__Host-id=forged; Path=/", "__Host-id=forged; Secure; Path=/x"});
  // Asked at "/x" because either forgery would show there: the first would replace the good value,
  // and the second would stand before it as the longer path.
  EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(MustParse("https://h/x"))), "__Host-id=good");
}

// A jar filled to its domain limit on "http://h/": cookie i is "c<i>=<i>" on path "/p<i>", so that
// each can be used alone.
class FullDomainTest : public ::testing::Test {
 protected:
  // Cookie i is stored at kStart + (i + 1) ms, so the order of last use is strict and c0 is the
  // oldest. The tests below count on this when they name the cookie that is evicted.
  void SetUp() override {
    for (size_t i = 0; i < kMaxCookiesPerDomain; ++i) Set(i);
    ASSERT_EQ(clocked_.jar.All().size(), kMaxCookiesPerDomain);
  }

  void Set(size_t i, const std::string& attributes = "") {
    // One tick for each store or request, so that no two uses share a time and the least recently
    // used cookie is never a tie.
    clocked_.now += std::chrono::milliseconds(1);
    const std::string n = std::to_string(i);
    clocked_.jar.SetCookies(MustParse("http://h/"),
                            {"c" + n + "=" + n + "; Path=/p" + n + attributes});
  }

  // Changes the jar: sending a cookie counts as using it. Just one cookie matches, since a path
  // ends at a slash: "/p1" does not reach "/p10".
  std::string Ask(size_t i) {
    clocked_.now += std::chrono::milliseconds(1);
    return CookieHeaderValue(clocked_.jar.CookiesFor(MustParse("http://h/p" + std::to_string(i))));
  }

  // Searches All() instead of asking for the cookie, because Ask would mark it as used and change
  // which one is evicted next.
  bool Has(size_t i) {
    const std::string n = std::to_string(i);
    for (const Cookie& cookie : clocked_.jar.All()) {
      if (cookie.name == "c" + n) return true;
    }
    return false;
  }

  ClockedJar clocked_;
};

// With N as the limit, c0 is stored at 1 ms and c1 at 2 ms. Asking for c0 at N + 1 ms makes c1 the
// oldest use, so storing one more at N + 2 ms pushes out c1 and not c0.
TEST_F(FullDomainTest, OneMoreEvictsTheLeastRecentlyUsed) {
  EXPECT_EQ(Ask(0), "c0=0");  // Sent, so now used after c1.
  Set(kMaxCookiesPerDomain);
  EXPECT_EQ(clocked_.jar.All().size(), kMaxCookiesPerDomain);
  EXPECT_TRUE(Has(0));
  EXPECT_FALSE(Has(1));
  EXPECT_TRUE(Has(2));
  EXPECT_TRUE(Has(kMaxCookiesPerDomain));
}

TEST_F(FullDomainTest, ReplacingACookieEvictsNothing) {
  // Same name, domain and path as the stored c7, so the count stays at the limit and there is
  // nothing to make room for.
  Set(7);
  EXPECT_EQ(clocked_.jar.All().size(), kMaxCookiesPerDomain);
  for (size_t i = 0; i < kMaxCookiesPerDomain; ++i) EXPECT_TRUE(Has(i)) << i;
  // The replacement counts as used: c0 is now the oldest and goes next.
  Set(kMaxCookiesPerDomain);
  EXPECT_FALSE(Has(0));
  EXPECT_TRUE(Has(7));
}

// c30 is stored anew and so is the most recently used, but two seconds later it has expired and
// must go first. An expired c30 is missing from All() in any case; the proof is that c0, the least
// recently used, survives and the count is still full.
TEST_F(FullDomainTest, ExpiredCookiesGoBeforeLiveOnes) {
  Set(30, "; Max-Age=1");
  clocked_.now += std::chrono::seconds(2);
  Set(kMaxCookiesPerDomain);
  EXPECT_EQ(clocked_.jar.All().size(), kMaxCookiesPerDomain);
  EXPECT_FALSE(Has(30));
  EXPECT_TRUE(Has(0));
}

TEST_F(FullDomainTest, OtherDomainsHaveTheirOwnLimit) {
  for (size_t i = 0; i < kMaxCookiesPerDomain; ++i) {
    clocked_.jar.SetCookies(MustParse("http://other/"), {NumberedCookie("o", i)});
  }
  // A Domain cookie counts for its domain, not for the host that set it.
  clocked_.jar.SetCookies(MustParse("http://www.h/"), {"d=1; Domain=www.h", "e=1; Domain=h"});
  EXPECT_EQ(clocked_.jar.All().size(), 2 * kMaxCookiesPerDomain + 1);
  EXPECT_FALSE(Has(0));  // "e" went to domain "h", the 51st there.
  EXPECT_TRUE(Has(1));
}

TEST(CookieJarTest, BoundsTheWholeStore) {
  ClockedJar clocked;
  // The division has to be exact, or the full domains would not add up to kMaxCookies and the
  // ASSERT below would fail.
  const size_t domains = kMaxCookies / kMaxCookiesPerDomain;
  for (size_t d = 0; d < domains; ++d) {
    std::vector<std::string> set_cookie;
    for (size_t i = 0; i < kMaxCookiesPerDomain; ++i) set_cookie.push_back(NumberedCookie("c", i));
    // One tick for each domain, not for each cookie: the cookies of a domain share one time, and
    // d0 is the oldest domain, then d1.
    clocked.now += std::chrono::milliseconds(1);
    clocked.jar.SetCookies(MustParse("http://d" + std::to_string(d) + "/"), set_cookie);
  }
  ASSERT_EQ(clocked.jar.All().size(), kMaxCookies);
  clocked.now += std::chrono::milliseconds(1);
  EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(MustParse("http://d0/"))).substr(0, 9),
            "c0=1; c1=");  // d0 is now the most recently used domain.

  // "new" is far below its own limit, so only the limit on the whole store can force cookies out.
  // The request above made d0 recent, which leaves d1 as the oldest.
  clocked.jar.SetCookies(MustParse("http://new/"), {"n=1", "m=1"});
  const std::vector<Cookie> all = clocked.jar.All();
  EXPECT_EQ(all.size(), kMaxCookies);
  size_t in_d0 = 0, in_d1 = 0;
  for (const Cookie& cookie : all) {
    in_d0 += cookie.domain == "d0" ? 1 : 0;
    in_d1 += cookie.domain == "d1" ? 1 : 0;
  }
  EXPECT_EQ(in_d0, kMaxCookiesPerDomain);
  // Two cookies came in, so two went, both from d1. They tie on time, and the header below
  // starting at c2 shows that the earlier created, c0 and c1, go first.
  EXPECT_EQ(in_d1, kMaxCookiesPerDomain - 2);
  EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(MustParse("http://d1/"))).substr(0, 5),
            "c2=1;");
  EXPECT_EQ(CookieHeaderValue(clocked.jar.CookiesFor(MustParse("http://new/"))), "n=1; m=1");
}

// The map of values seen, on small bounds: 3 names, 12 bytes of names and values.
TEST(CookieMapTest, TakesNewNamesOnlyWithinItsBounds) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Worked on the 12 bytes: "abcde" with "123456" is 11, "x" makes 12, and "y" would make 13 and
  // is left out. A pair that does not fit is skipped without ending the merge. The bounds hold
  // back new names only: in the full map "c" still takes its longer value, which brings the total
  // to 13.
  static const struct {
    const char* name;
    // All merges of a case go into the same map, so the second list meets the names and the byte
    // count that the first left behind.
    std::vector<Pairs> merges;  // One MergeCookieValues each, in order.
    std::map<std::string, std::string> want;
  } kCases[] = {
      {"names up to the bound",
       {{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"the later of one name wins", {{{"a", "1"}, {"a", "2"}}}, {{"a", "2"}}},
      {"bytes up to the bound",
       {{{"abcde", "123456"}, {"x", ""}, {"y", ""}}},
       {{"abcde", "123456"}, {"x", ""}}},
      {"one cookie larger than the bound", {{{"a", "123456789012"}, {"b", "1"}}}, {{"b", "1"}}},
      {"a full map still takes values",
       {{{"a", "1"}, {"b", "2"}, {"c", "3"}}, {{"a", "9"}, {"d", "4"}, {"c", "12345678"}}},
       {{"a", "9"}, {"b", "2"}, {"c", "12345678"}}},
      {"a shorter value gives its bytes back",
       {{{"a", "12345678901"}}, {{"a", "1"}, {"b", "123456789"}}},
       {{"a", "1"}, {"b", "123456789"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> map;
    // The running byte count belongs to the caller and has to travel with the map: it starts at 0
    // for an empty map and is passed to each merge along with it.
    size_t bytes = 0;
    for (const Pairs& merge : c.merges) {
      std::vector<Cookie> cookies;
      for (const auto& [name, value] : merge) {
        Cookie cookie;
        cookie.name = name;
        cookie.value = value;
        cookies.push_back(cookie);
      }
      MergeCookieValues(cookies, CookieMapLimits{3, 12}, &map, &bytes);
    }
    EXPECT_EQ(map, c.want);
    // Counted afresh from the map, to catch a running count that drifts, for example when a
    // replaced value does not give back its old bytes.
    size_t held = 0;
    for (const auto& [name, value] : map) held += name.size() + value.size();
    EXPECT_EQ(bytes, held);
  }
}

// The first five rows spell one moment in different ways, so field order, separators, letter case
// and the weekday make no difference. Two-digit years split at 70: "70" is 1970, "69" is 2069. In
// "1st" the digits count and the letters after them are ignored.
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
    // Has to be an ASSERT, because the next line reads the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, CookieTime(std::chrono::seconds(c.want)));
  }
}

// Day and time are the same in each row, so a wrong month or month length shows in the number:
// February is 2678400 seconds (31 days) after January, March 2419200 (28 days) after February. The
// longer spellings "march", "August" and "Sept" have to work as well as three letters.
TEST(CookieDateTest, KnowsEveryMonth) {
  static const struct {
    const char* text;
    long long want;
  } kCases[] = {
      {"Fri, 02 Jan 2026 03:04:05 GMT", 1767323045},
      {"02 FEB 2026 03:04:05", 1770001445},
      {"02 march 2026 03:04:05", 1772420645},
      {"02 Apr 2026 03:04:05", 1775099045},
      {"Sat, 02 May 2026 03:04:05 GMT", 1777691045},
      {"Tue, 02 Jun 2026 03:04:05 GMT", 1780369445},
      {"Thu, 02 Jul 2026 03:04:05 GMT", 1782961445},
      {"02 August 2026 03:04:05", 1785639845},
      {"02 Sept 2026 03:04:05", 1788318245},
      {"02 oct 2026 03:04:05", 1790910245},
      {"02-Nov-26 03:04:05", 1793588645},
      {"Wed Dec  2 03:04:05 2026", 1796180645},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<CookieTime> t = ParseCookieDate(c.text);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, CookieTime(std::chrono::seconds(c.want)));
  }
}

TEST(CookieDateTest, RefusesDatesTheAlgorithmFails) {
  // "30 Feb" has each field within its range and fails only because that day does not exist, so
  // range checks alone are not enough. In "Jan 2026 00:00:00" the four digits must not be taken
  // for a day.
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
    // An unreadable date gives an empty optional, which lets the jar ignore a bad Expires and keep
    // the cookie, as the "bad Expires ignored" case expects.
    EXPECT_FALSE(ParseCookieDate(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace plek::http
