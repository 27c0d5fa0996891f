// URL parsing and resolution as the query client uses them: no guessed scheme, paths kept as
// written, Location values resolved after RFC 3986, and the Referer form.
#include <gtest/gtest.h>

#include "http/url.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using plek::testing::IsOk;

TEST(UrlTest, ParsesAbsoluteUrls) {
  static const struct {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
  } kCases[] = {
      {"http://Example.COM:8080/a/../b?q=1#f", "http", "example.com", "/a/../b"},
      {"HTTPS://h/x", "https", "h", "/x"},
      {"http://h", "http", "h", "/"},
      {"http://[::1]:8080/v1", "http", "::1", "/v1"},
      {"http://user:pw@127.0.0.1:1/v1/workspace/list", "http", "127.0.0.1", "/v1/workspace/list"},
      {"ftp://h/file", "ftp", "h", "/file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Url url;
    const Status s = ParseUrl(c.text, &url);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(url.text, c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.path, c.path);
  }
}

TEST(UrlTest, RefusesTextsThatAreNotAbsoluteUrls) {
  static const char* const kCases[] = {
      "",
      "catalog.example/v1/workspace/list",  // no scheme: not taken for http
      "/v1/workspace/list",
      "v1/workspace/list",
      "http://",
      "http://exa mple.com/",
      "http://a%7fb/",  // libcurl decodes it, but would not read the host back
  };
  for (const char* text : kCases) {
    Url url;
    const Status s = ParseUrl(text, &url);
    EXPECT_FALSE(s.ok()) << text;
    EXPECT_NE(s.message().find("invalid URL"), std::string::npos) << s.message();
  }
}

// A URL that does not parse is quoted in the error, its password hidden.
TEST(UrlTest, ErrorsShowNoPassword) {
  static const char* const kCases[] = {
      "http://alice:s3cret@exa mple.com/",
      "http://alice:s3cret@[::1/",
      "http://alice:s3cret@h:99999/",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    Url url;
    Status s = ParseUrl(text, &url);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message().find("s3cret"), std::string::npos) << s.message();
    EXPECT_NE(s.message().find("alice:***@"), std::string::npos) << s.message();

    Url base;
    ASSERT_TRUE(ParseUrl("http://h/", &base).ok());
    s = ResolveUrl(base, text, &url);  // A Location that does not parse.
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message().find("s3cret"), std::string::npos) << s.message();
    EXPECT_NE(s.message().find("alice:***@"), std::string::npos) << s.message();
  }
}

TEST(UrlTest, ResolvesLocationsAgainstTheCurrentUrl) {
  static const struct {
    const char* location;
    const char* want;
  } kCases[] = {
      {"d", "http://h:8/a/b/d"},
      {"../d", "http://h:8/a/d"},
      {"./d/", "http://h:8/a/b/d/"},
      {"/d", "http://h:8/d"},
      {"?x=2", "http://h:8/a/b/c?x=2"},
      {"//other/p", "http://other/p"},
      {"https://x/y", "https://x/y"},
      {"", "http://h:8/a/b/c?q=1"},  // the current URL, without its fragment
  };
  Url base;
  ASSERT_TRUE(ParseUrl("http://h:8/a/b/c?q=1#frag", &base).ok());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.location);
    Url url;
    const Status s = ResolveUrl(base, c.location, &url);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(url.text, c.want);
  }
}

TEST(UrlTest, RefererDropsCredentialsAndFragment) {
  Url url;
  ASSERT_TRUE(ParseUrl("https://user:secret@h:8/a?q=1#frag", &url).ok());
  EXPECT_EQ(RefererFor(url), "https://h:8/a?q=1");
}

TEST(UrlTest, RedactsPasswordsOnly) {
  static const struct {
    const char* url;
    const char* shown;
  } kCases[] = {
      {"https://user:secret@catalog:8/v1/", "https://user:***@catalog:8/v1/"},
      {"https://user:se:cr@et@catalog/", "https://user:***@catalog/"},
      {"https://user@catalog/", "https://user@catalog/"},
      {"https://catalog:49618/a@b", "https://catalog:49618/a@b"},
      {"http://catalog/?q=a:b@c", "http://catalog/?q=a:b@c"},
      {"user:pw@catalog/", "user:***@catalog/"},
      {"localhost:49618/", "localhost:49618/"},
      {"", ""},
      // Spellings that libcurl takes, and so sends the password with.
      {"http:/alice:S3CRET@127.0.0.1:5/", "http:/alice:***@127.0.0.1:5/"},
      {"http:///alice:S3CRET@127.0.0.1:5/v1/", "http:///alice:***@127.0.0.1:5/v1/"},
      {"HTTP://u:p%41ss@Host:80/a/../b?x#f", "HTTP://u:***@Host:80/a/../b?x#f"},
      {"http://u:@h/", "http://u:***@h/"},
      {"http://:pw@h/", "http://:***@h/"},
      {"http://u:p;x@h/", "http://u:***@h/"},
      {"http://u:p@[::1]:5/x", "http://u:***@[::1]:5/x"},
      {"http://u:p@a%7fb/", "http://u:***@a%7fb/"},  // a byte libcurl decodes but would not read
      // Nothing added or taken away but the password: a message about the spelling shows it.
      {"http://op:s3cret@127.0.0.1:1", "http://op:***@127.0.0.1:1"},
      {"http://op:s3cret@127.0.0.1:1/v1", "http://op:***@127.0.0.1:1/v1"},
      {"http://op:s3cret@catalog?x=1", "http://op:***@catalog?x=1"},
      {"http://op:s3cret@catalog#top", "http://op:***@catalog#top"},
      {"http://u:pw@h:80@x/", "http://u:***@x/"},
      {"http://u%3Ax:pw@h/", "http://u%3Ax:***@h/"},
      // Without a password: exactly as written, even where libcurl would write it otherwise.
      {"http:/alice@127.0.0.1:5/", "http:/alice@127.0.0.1:5/"},
      {"HTTP://Host.Example:80/a/../b?x#f", "HTTP://Host.Example:80/a/../b?x#f"},
      // Texts that do not parse.
      {"http:/u:pw@exa mple/", "http:/u:***@exa mple/"},
      {"http:\\\\u:pw@h h/", "http:\\\\u:***@h h/"},
      {"x y://u:pw@h/", "x y://u:***@h/"},
      {"http://u:pw@h:99999/", "http://u:***@h:99999/"},
      // Where the text's own search would find another password than libcurl reads (a scheme it
      // does not take for one, "://" later on, the same password there), libcurl writes the URL
      // out.
      {".p:/u:pw@h/x://v:pw@k/", ".p://u:***@h/x://v:pw@k/"},
  };
  for (const auto& c : kCases) EXPECT_EQ(RedactPassword(c.url), c.shown) << c.url;
  // libcurl reads up to a NUL: what follows is no part of the URL, and may hold a password.
  EXPECT_EQ(RedactPassword(std::string("http://u:pw@h/\0http://v:pw2@k/", 31)), "http://u:***@h/");
}

TEST(UrlTest, KnowsTheLocalMachine) {
  static const struct {
    const char* host;
    bool loopback;
  } kCases[] = {
      {"localhost", true},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"::1", true},
      {"128.0.0.1", false},
      {"10.0.0.1", false},
      {"::2", false},
      {"localhost.example", false},
      {"catalog.invalid", false},
      {"127.0.0.1.nip", false},
      {"127.1", true},
      {"0x7f000001", true},
      {"2130706433", true},
      {"0177.0.0.1", true},
      {"128.1", false},
      {"127.0.0.1 ", false},
      {"0127.0.0.1", false},
      {"127.0.0.256", false},
      {"127.0.0.1000", false},
      {"127.0.0", true},
      // A leading zero makes a part octal, where 8 and 9 are no digits: no address, but a name.
      {"127.0.0.08", false},
      {"127.09.0.1", false},
      {"127.0.0.08.", false},
      {"127.0.0.07", true},
      // RFC 6761 names.
      {"localhost.", true},
      {"a.localhost", true},
      {"a.b.localhost.", true},
      {"LocalHost", true},
      {"x.LOCALHOST", true},
      {"localhost..", false},
      {".localhost.example", false},
      {"mylocalhost", false},
      {"localhostx", false},
      {"localhost.localdomain", false},
      // The unspecified address reaches this machine too.
      {"0.0.0.0", true},
      {"0", true},
      {"0x0", true},
      {"0.0.0.1", false},
      {"::", true},
      // v4-mapped.
      {"::ffff:127.0.0.1", true},
      {"::ffff:7f00:1", true},
      {"0:0:0:0:0:ffff:127.1.2.3", true},
      {"::ffff:7fff:ffff", true},
      {"::ffff:0.0.0.0", true},
      {"::ffff:128.0.0.1", false},
      {"::ffff:1.2.3.4", false},
      {"::127.0.0.1", false},  // v4-compatible, not mapped
      {"::ffff:0:127.0.0.1", false},
      // A final dot: the same address to a proxy, which reads the host.
      {"127.0.0.1.", true},
      {"127.1.", true},
      {"0x7f000001.", true},
      {"0.0.0.0.", true},
      {"10.0.0.1.", false},
      {"127.0.0.1..", false},
      {".", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace plek::http
