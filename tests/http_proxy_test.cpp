// The proxy choice from the environment: by scheme, upper case first, NO_PROXY passed on, and this
// machine never proxied.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "http/proxy.h"

namespace plek::http {
namespace {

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

}  // namespace
}  // namespace plek::http
