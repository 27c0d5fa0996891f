// How a failed workspace-list request is worded and which errno stands behind it, as both the
// inspector and the service's supervisor get them.
#include "run/list_failure.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

namespace plek::run {
namespace {

TEST(ListFailureTest, CauseNamesTheUrlAndWhereItCameFrom) {
  const struct {
    const char* name;
    ListTarget target;
    Status failure;
    std::string want;
  } kCases[] = {
      {"the password hidden",
       {"http://op:s3cret@127.0.0.1:1/", "environment PLEKSCHEDULER__PLEK-CATALOG"},
       Status::Error("refused"),
       "the workspace list request to http://op:***@127.0.0.1:1/ failed: refused"},
      {"one line",
       {"http://h/\n", "file x"},
       Status::Error("a\nb"),
       "the workspace list request to http://h/\\n failed: a\\nb"},
      {"the built-in default said so",
       {"https://localhost:49618/", "default"},
       Status::Error("refused"),
       "the workspace list request to https://localhost:49618/ (built-in default) failed: refused"},
      {"an empty URL and where it was set so",
       {"", "file ./conf/local_scheduler.json"},
       Status::Error("invalid URL \"v1/workspace/list\": Bad scheme"),
       "the workspace list request failed: the catalog URL is empty (set so by file "
       "./conf/local_scheduler.json)"},
      {"an empty URL from nowhere known",
       {"", ""},
       Status::Error("Bad scheme"),
       "the workspace list request failed: the catalog URL is empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListFailureCause(c.target, c.failure), c.want);
  }
}

// The proxy named is the one the request goes through: none for this machine or a host that
// NO_PROXY exempts.
TEST(ListFailureTest, TheTargetsProxyIsTheOneTheRequestTakes) {
  const struct {
    const char* name;
    std::string url;
    std::map<std::string, std::string> env;
    std::string proxy, variable;
  } kCases[] = {
      {"https through HTTPS_PROXY",
       "https://catalog.example/",
       {{"HTTPS_PROXY", "http://p:1/"}, {"HTTP_PROXY", "http://q:1/"}},
       "http://p:1/",
       "HTTPS_PROXY"},
      {"http through http_proxy",
       "http://catalog.example/",
       {{"http_proxy", "http://q:1/"}},
       "http://q:1/",
       "http_proxy"},
      {"exempted by NO_PROXY",
       "http://api.catalog.example/",
       {{"HTTP_PROXY", "http://q:1/"}, {"NO_PROXY", "other, .catalog.example"}},
       "",
       ""},
      {"a name that only ends like an exempted one",
       "http://badcatalog.example/",
       {{"HTTP_PROXY", "http://q:1/"}, {"NO_PROXY", "catalog.example"}},
       "http://q:1/",
       "HTTP_PROXY"},
      {"this machine", "http://127.0.0.1:1/", {{"HTTP_PROXY", "http://q:1/"}}, "", ""},
      {"no URL to go to", "", {{"HTTP_PROXY", "http://q:1/"}}, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ListTarget target = ListTargetOf(c.url, "default", [&c](const char* name) {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(target.catalog_url, c.url);
    EXPECT_EQ(target.origin, "default");
    EXPECT_EQ(target.proxy, c.proxy);
    EXPECT_EQ(target.proxy_variable, c.variable);
  }
}

TEST(ListFailureTest, ErrnoFromTheSystemOrFromABound) {
  const struct {
    const char* name;
    http::Outcome outcome;
    int want;
  } kCases[] = {
      {"refused", {.curl_code = CURLE_COULDNT_CONNECT, .os_errno = ECONNREFUSED}, ECONNREFUSED},
      {"libcurl's bound", {.curl_code = CURLE_OPERATION_TIMEDOUT}, ETIMEDOUT},
      {"one of ours", {.curl_code = CURLE_ABORTED_BY_CALLBACK, .request_sent = true}, ETIMEDOUT},
      {"a certificate", {.curl_code = CURLE_PEER_FAILED_VERIFICATION}, 0},
      {"before any transfer", {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListFailureErrno(c.outcome), c.want);
  }
}

}  // namespace
}  // namespace plek::run
