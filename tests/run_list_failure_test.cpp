// How a failed workspace-list request is worded and which errno stands behind it, as both the
// inspector and the service's supervisor get them.
#include "run/list_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>

#include "http/http_query.h"
#include "support/catalog_test_server.h"
#include "support/loopback_socket.h"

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
      {"a redirect led it elsewhere",
       {"http://h/", "file x", "", "", "http://other/v1/x\n"},
       Status::Error("refused"),
       "the workspace list request to http://h/ failed: GET http://other/v1/x\\n: refused"},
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

// The proxy named is the one the request went through, as the client's outcome says: none for this
// machine or a host that NO_PROXY exempts. Each case makes a real request, through a proxy (or
// directly) to a port nobody listens on; a host with a label longer than DNS allows fails without
// asking any resolver.
TEST(ListFailureTest, TheTargetsProxyIsTheOneTheRequestTakes) {
  testing::LoopbackSocket dead_socket = testing::BindLoopback(/*listen=*/false);
  ASSERT_NE(dead_socket.port, 0);
  const std::string dead = "127.0.0.1:" + std::to_string(dead_socket.port);
  const std::string p = "http://" + dead + "/";
  const std::string q = "http://op:s3cret@" + dead + "/";
  const std::string catalog = "catalog-" + std::string(60, 'x') + ".example";
  const struct {
    const char* name;
    std::string url;
    std::map<std::string, std::string> env;
    std::string proxy, variable;
  } kCases[] = {
      {"https through HTTPS_PROXY",
       "https://" + catalog + "/",
       {{"HTTPS_PROXY", p}, {"HTTP_PROXY", q}},
       p,
       "HTTPS_PROXY"},
      {"http through http_proxy", "http://" + catalog + "/", {{"http_proxy", q}}, q, "http_proxy"},
      {"exempted by NO_PROXY",
       "http://api." + catalog + "/",
       {{"HTTP_PROXY", q}, {"NO_PROXY", "other, ." + catalog}},
       "",
       ""},
      {"a name that only ends like an exempted one",
       "http://bad" + catalog + "/",
       {{"HTTP_PROXY", q}, {"NO_PROXY", catalog}},
       q,
       "HTTP_PROXY"},
      {"this machine", "http://" + dead + "/", {{"HTTP_PROXY", q}}, "", ""},
      {"no URL to go to", "", {{"HTTP_PROXY", q}}, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    http::HttpEnvironment env;
    for (const auto& [name, value] : c.env) env.Set(name, value);
    http::HttpQuery query({.connect = std::chrono::seconds(2)});
    query.Init(c.url, env);
    std::string body;
    http::Outcome outcome;
    ASSERT_FALSE(query.Get("v1/workspace/list", &body, 1 << 20, &outcome).ok());
    const ListTarget target = ListTargetOf(c.url, "default", outcome);
    EXPECT_EQ(target.catalog_url, c.url);
    EXPECT_EQ(target.origin, "default");
    EXPECT_EQ(target.proxy, c.proxy);
    EXPECT_EQ(target.proxy_variable, c.variable);
  }
}

// A catalog that redirects the list to a URL that fails: the target says where the request
// stopped, credentials hidden; without a redirect it says nothing more than the catalog URL.
TEST(ListFailureTest, TheTargetSaysWhereARedirectLedTheRequest) {
  auto catalog = testing::StartCatalogServer({});
  ASSERT_NE(catalog, nullptr);
  testing::LoopbackSocket dead_socket = testing::BindLoopback(/*listen=*/false);
  ASSERT_NE(dead_socket.port, 0);
  const std::string dead = "127.0.0.1:" + std::to_string(dead_socket.port);
  catalog->SetRule("/v1/workspace/list",
                   catalog_server::Redirect("http://op:s3cret@" + dead + "/elsewhere#top"));
  const struct {
    const char* name;
    std::string url;
    std::string stopped_at;
  } kCases[] = {
      {"redirected", catalog->BaseUrl(), "http://" + dead + "/elsewhere"},
      {"refused at the catalog URL", "http://" + dead + "/", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    http::HttpQuery query;
    query.Init(c.url, http::HttpEnvironment());
    std::string body;
    http::Outcome outcome;
    const Status failed = query.Get("v1/workspace/list", &body, 1 << 20, &outcome);
    ASSERT_FALSE(failed.ok());
    const ListTarget target = ListTargetOf(c.url, "", outcome);
    EXPECT_EQ(target.stopped_at, c.stopped_at);
    // Each URL named once: the catalog's, and where the request stopped.
    const std::string cause = ListFailureCause(target, failed);
    const auto count = [&cause](const std::string& text) {
      size_t n = 0;
      for (size_t at = cause.find(text); at != std::string::npos; at = cause.find(text, at + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(count(c.url), 1u) << cause;
    EXPECT_EQ(count(dead), 1u) << cause;
  }
}

TEST(ListFailureTest, ErrnoFromTheSystemOrFromABound) {
  const struct {
    const char* name;
    http::Outcome outcome;
    int want;
  } kCases[] = {
      {"refused",
       {.failure = http::FailureKind::kConnectRefused, .os_errno = ECONNREFUSED},
       ECONNREFUSED},
      {"a bound before the request",
       {.failure = http::FailureKind::kTimedOutBeforeRequest},
       ETIMEDOUT},
      {"a bound after it",
       {.failure = http::FailureKind::kTimedOutAfterRequest, .request_sent = true},
       ETIMEDOUT},
      {"a certificate", {.failure = http::FailureKind::kCertificateUntrusted}, 0},
      {"before any transfer", {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListFailureErrno(c.outcome), c.want);
  }
}

}  // namespace
}  // namespace plek::run
