// The proxy choice from the environment: by scheme, upper case first, NO_PROXY passed on, this
// machine never proxied, and a proxy libcurl cannot use refused without showing its password.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "http/http_query.h"
#include "http/proxy.h"
#include "support/scripted_server.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using plek::testing::IsOk;

TEST(ProxyTest, ChoosesByScheme) {
  static const struct {
    const char* name;
    const char* url;
    std::map<std::string, std::string> env;
    const char* proxy;
    const char* no_proxy;
  } kCases[] = {
      {"nothing set", "http://catalog.invalid/", {}, "", ""},
      {"upper-case HTTP_PROXY",
       "http://catalog.invalid/",
       {{"HTTP_PROXY", "http://p:1"}},
       "http://p:1",
       ""},
      {"lower-case http_proxy",
       "http://catalog.invalid/",
       {{"http_proxy", "http://p:2"}},
       "http://p:2",
       ""},
      {"upper case first",
       "http://catalog.invalid/",
       {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}},
       "http://up:1",
       ""},
      {"empty upper case is unset",
       "http://catalog.invalid/",
       {{"HTTP_PROXY", ""}, {"http_proxy", "http://low:1"}},
       "http://low:1",
       ""},
      {"https takes HTTPS_PROXY",
       "https://catalog.invalid/",
       {{"HTTP_PROXY", "http://plain:1"}, {"HTTPS_PROXY", "http://secure:1"}},
       "http://secure:1",
       ""},
      {"https ignores HTTP_PROXY",
       "https://catalog.invalid/",
       {{"HTTP_PROXY", "http://plain:1"}},
       "",
       ""},
      {"lower-case https_proxy",
       "https://catalog.invalid/",
       {{"https_proxy", "http://s:1"}},
       "http://s:1",
       ""},
      {"http ignores HTTPS_PROXY",
       "http://catalog.invalid/",
       {{"HTTPS_PROXY", "http://s:1"}},
       "",
       ""},
      {"ALL_PROXY is not read", "http://catalog.invalid/", {{"ALL_PROXY", "http://all:1"}}, "", ""},
      {"NO_PROXY passed on",
       "http://catalog.invalid/",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "catalog.invalid,.internal"}},
       "http://p:1",
       "catalog.invalid,.internal"},
      {"lower-case no_proxy passed on",
       "http://catalog.invalid/",
       {{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "*"}},
       "http://p:1",
       "*"},
      {"localhost never proxied", "http://localhost:8080/", {{"HTTP_PROXY", "http://p:1"}}, "", ""},
      {"127.0.0.0/8 never proxied", "http://127.8.9.10/", {{"HTTP_PROXY", "http://p:1"}}, "", ""},
      {"::1 never proxied", "https://[::1]:8443/", {{"HTTPS_PROXY", "http://p:1"}}, "", ""},
      {"localhost. never proxied", "http://localhost.:8/", {{"HTTP_PROXY", "http://p:1"}}, "", ""},
      {"a name below localhost never proxied",
       "http://Catalog.LocalHost:8/",
       {{"HTTP_PROXY", "http://p:1"}},
       "",
       ""},
      {"percent-encoded localhost never proxied",
       "http://%6c%6fcalhost:8/",
       {{"HTTP_PROXY", "http://p:1"}},
       "",
       ""},
      {"v4-mapped loopback never proxied",
       "https://[::ffff:127.0.0.1]:8443/",
       {{"HTTPS_PROXY", "http://p:1"}},
       "",
       ""},
      {"v4-mapped loopback in hex never proxied",
       "http://[0:0:0:0:0:ffff:7f00:2]/",
       {{"HTTP_PROXY", "http://p:1"}},
       "",
       ""},
      {"0.0.0.0 never proxied", "http://0.0.0.0:8/", {{"HTTP_PROXY", "http://p:1"}}, "", ""},
      {"127.0.0.1. never proxied", "http://127.0.0.1.:8/", {{"HTTP_PROXY", "http://p:1"}}, "", ""},
      {"127.1. never proxied", "https://127.1./", {{"HTTPS_PROXY", "http://p:1"}}, "", ""},
      {"10.0.0.1. proxied", "http://10.0.0.1./", {{"HTTP_PROXY", "http://p:1"}}, "http://p:1", ""},
      {"[::] never proxied", "http://[::]:8/", {{"HTTP_PROXY", "http://p:1"}}, "", ""},
      {"short numeric loopback never proxied",
       "http://0x7f.1/",
       {{"HTTP_PROXY", "http://p:1"}},
       "",
       ""},
      {"a name merely starting with localhost proxied",
       "http://localhost.example/",
       {{"HTTP_PROXY", "http://p:1"}},
       "http://p:1",
       ""},
      {"v4-mapped other address proxied",
       "http://[::ffff:10.0.0.1]/",
       {{"HTTP_PROXY", "http://p:1"}},
       "http://p:1",
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Url url;
    ASSERT_TRUE(ParseUrl(c.url, &url).ok());
    const ProxyChoice choice = ChooseProxy(url, [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(choice.proxy, c.proxy);
    EXPECT_EQ(choice.no_proxy, c.no_proxy);
  }
}

// Proxies as libcurl reads them; each has the password "s3cret", which no message may show.
TEST(ProxyTest, ChecksTheProxyAsLibcurlReadsIt) {
  static const struct {
    const char* proxy;
    const char* refused;  // What the refusal says after the redacted proxy; nullptr: taken.
  } kCases[] = {
      {"http://alice:s3cret@p:1", nullptr},
      {"HTTPS://alice:s3cret@p:1", nullptr},
      {"socks://alice:s3cret@p:1", nullptr},
      {"socks4a://alice:s3cret@p:1", nullptr},
      {"SOCKS5H://alice:s3cret@p:1", nullptr},
      {"alice:s3cret@p:1", nullptr},  // An http proxy to libcurl.
      {"htpp://alice:s3cret@p:1", "scheme \"htpp\" is none of"},
      {"socks6://alice:s3cret@p:1", "scheme \"socks6\" is none of"},
      {"ftp://alice:s3cret@p:1", "scheme \"ftp\" is none of"},
      {"http://alice:s3cret@[p:1", "Bad IPv6 address"},
      {"http://alice:s3cret@p:1]", "Port number was not a decimal number"},
      {"http://alice:s3cret@p:1 ", "Port number was not a decimal number"},
      {"http://alice:s3 cret@p:1", "Bad password"},
      {"http://alice:s3cret@p:99999", "Port number was not a decimal number"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.proxy);
    ProxyChoice choice;
    choice.proxy = c.proxy;
    choice.variable = "HTTPS_PROXY";
    const Status s = CheckProxy(choice);
    if (c.refused == nullptr) {
      EXPECT_THAT(s, IsOk());
      continue;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_THAT(s.message(), ::testing::StartsWith("HTTPS_PROXY \""));
    EXPECT_THAT(s.message(), ::testing::HasSubstr("alice:***@"));
    EXPECT_THAT(s.message(), ::testing::HasSubstr(c.refused));
    EXPECT_THAT(s.message(), ::testing::Not(::testing::HasSubstr("s3cret")));
    EXPECT_THAT(s.message(), ::testing::Not(::testing::HasSubstr("s3 cret")));
  }
}

TEST(ProxyTest, HidesTheProxyInMessages) {
  static const struct {
    const char* name;
    const char* text;
    const char* proxy;
    const char* want;
  } kCases[] = {
      {"quoted whole", "Unsupported proxy syntax in 'http://a:s3cret@[p:1'", "http://a:s3cret@[p:1",
       "Unsupported proxy syntax in 'http://a:***@[p:1'"},
      {"twice", "x http://a:s3cret@p:1/ y http://a:s3cret@p:1/", "http://a:s3cret@p:1/",
       "x http://a:***@p:1/ y http://a:***@p:1/"},
      {"cut short after its quote", "Unsupported proxy scheme for 'htpp://a:s3cret@pp",
       "htpp://a:s3cret@ppppp:1/", "Unsupported proxy scheme for 'htpp://a:***@ppppp:1/"},
      {"cut inside the password", "Unsupported proxy scheme for 'htpp://a:s3c",
       "htpp://a:s3cret@p:1/", "Unsupported proxy scheme for 'htpp://a:***@p:1/"},
      {"cut short, with a quote of its own", "Unsupported proxy scheme for 'htpp://a:s3'cr",
       "htpp://a:s3'cret@p:1/", "Unsupported proxy scheme for 'htpp://a:***@p:1/"},
      {"no password to hide", "Failed to connect to 'http://p:1'", "http://p:1",
       "Failed to connect to 'http://p:1'"},
      {"not named", "Couldn't connect to server", "http://a:s3cret@p:1/",
       "Couldn't connect to server"},
      {"no proxy", "Couldn't connect to server", "", "Couldn't connect to server"},
  };
  for (const auto& c : kCases) EXPECT_EQ(HideProxy(c.text, c.proxy), c.want) << c.name;
}

// What the client reports for a proxy that libcurl cannot parse or decode; libcurl's own words
// quote it whole, or it goes without the proxy. The catalog's host name has a label longer than DNS
// allows, so nothing leaves the machine.
TEST(ProxyTest, AFailedRequestShowsNoProxyPassword) {
  const std::string host = "catalog-" + std::string(60, 'x') + ".example";
  static const char* const kProxies[] = {
      "htpp://alice:s3cret@127.0.0.1:1",
      "socks6://alice:s3cret@127.0.0.1:1",
      "http://alice:s3cret@[127.0.0.1:1",
      "http://alice:s3cret@127.0.0.1:1]",
      "http://alice:s3cret@127.0.0.1:1 ",
      // libcurl cannot decode these, and would go straight to the host without the proxy.
      "http://alice:s3%00cret@127.0.0.1:1",
      "http://al%00ice:s3cret@127.0.0.1:1",
  };
  for (const char* proxy : kProxies) {
    for (const char* scheme : {"http", "https"}) {
      SCOPED_TRACE(std::string(scheme) + " through " + proxy);
      const char* variable = std::string_view(scheme) == "https" ? "https_proxy" : "http_proxy";
      HttpQuery query;
      query.Init(std::string(scheme) + "://" + host + "/", HttpEnvironment{{variable, proxy}});
      std::string body;
      const Status s = query.Get("v1/workspace/list", &body);
      ASSERT_FALSE(s.ok());
      EXPECT_THAT(s.message(), ::testing::Not(::testing::HasSubstr("s3cret"))) << s.message();
      EXPECT_THAT(s.message(), ::testing::HasSubstr(std::string(variable) + " \"")) << s.message();
    }
  }
}

// NO_PROXY as libcurl applies it; a ScriptedServer stands in for the proxy and counts what it
// is asked. An exempt request goes straight to a host that does not resolve, and fails.
TEST(ProxyTest, NoProxyTakesNamesAndAddressesButNoWildcardsOrPorts) {
  const std::string host = "catalog-" + std::string(60, 'x') + ".example";
  static const struct {
    const char* no_proxy;
    bool proxied;
  } kCases[] = {
      {"*", false},
      {"example", false},
      {".example", false},
      {"EXAMPLE.", false},
      {"other.test, example", false},
      {"other.test example", false},
      {"*.example", true},  // no wildcards but a lone "*"
      {"catalog-*", true},
      {"example:80", true},  // ports are never matched
      {"0.0.0.0/0", true},   // ranges are for hosts written as addresses
      {"other.example", true},
  };
  std::atomic<int> asked{0};
  testing::ScriptedServer proxy([&](int fd, const std::atomic<bool>&) {
    ++asked;
    (void)testing::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy");
  });
  ASSERT_NE(proxy.port(), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.no_proxy);
    asked = 0;
    HttpQuery query;
    query.Init("http://" + host + "/",
               HttpEnvironment{{"HTTP_PROXY", proxy.BaseUrl()}, {"NO_PROXY", c.no_proxy}});
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    EXPECT_EQ(s.ok(), c.proxied) << s.message();
    EXPECT_EQ(asked.load(), c.proxied ? 1 : 0);
  }
}

}  // namespace
}  // namespace plek::http
