// The query client's proxies from the environment, against two catalog servers over loopback:
// the scheme's proxy, tunnels, NO_PROXY, this machine, and when the environment is read.
#include "http/http_query.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_query_fixture.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using catalog_server::CatalogServer;
using catalog_server::RecordedRequest;
using plek::testing::IsOk;
using testing::Answer;
using testing::ExampleWorkspaceList;
using testing::HttpQueryTest;
using testing::LowerNames;

// A second catalog server stands in for the proxy: it records the requests it receives. The
// catalog's host name has a label longer than DNS allows, which the resolver refuses without
// sending a query, so nothing leaves the machine even when a proxy is wrongly skipped.
const std::string kRemoteHost = "catalog-" + std::string(60, 'x') + ".example";

class HttpQueryProxyTest : public HttpQueryTest {
 protected:
  void SetUp() override {
    HttpQueryTest::SetUp();
    proxy_ = testing::StartCatalogServer();
    ASSERT_NE(proxy_, nullptr);
    proxy_->SetRule("http://" + kRemoteHost + "/v1/workspace/list", Answer(200, "via proxy"));
    proxy_->SetRule(
        "http://" + kRemoteHost + ":" + std::to_string(server_->port()) + "/v1/workspace/list",
        Answer(200, "via proxy"));
  }

  std::unique_ptr<CatalogServer> proxy_;
};

TEST_F(HttpQueryProxyTest, TakesTheProxyForTheScheme) {
  for (const char* name : {"HTTP_PROXY", "http_proxy"}) {
    SCOPED_TRACE(name);
    proxy_->ClearRequests();
    testing::ScopedEnv env({{name, proxy_->BaseUrl()}});
    HttpQuery query;
    query.Init("http://" + kRemoteHost + "/");
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(body, "via proxy");
    const std::vector<RecordedRequest> requests = proxy_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "http://" + kRemoteHost + "/v1/workspace/list");
    EXPECT_EQ(requests[0].Header("Host"), kRemoteHost);
    EXPECT_EQ(LowerNames(requests[0]),
              (std::vector<std::string>{"accept-encoding", "host", "user-agent"}));
  }
}

TEST_F(HttpQueryProxyTest, TunnelsHttpsThroughHttpsProxy) {
  testing::ScopedEnv env(
      {{"HTTPS_PROXY", proxy_->BaseUrl()}, {"HTTP_PROXY", "http://127.0.0.1:1"}});
  HttpQuery query;
  query.Init("https://" + kRemoteHost + "/");
  std::string body;
  EXPECT_FALSE(query.Get("v1/workspace/list", &body).ok());  // The stand-in refuses tunnels.
  const std::vector<RecordedRequest> requests = proxy_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "CONNECT");
  EXPECT_EQ(requests[0].target, kRemoteHost + ":443");
  // Our own request headers stay inside the tunnel; the proxy still learns who asks.
  EXPECT_EQ(requests[0].Header("User-Agent"), "plek-scheduler/" PLEK_VERSION);
}

TEST_F(HttpQueryProxyTest, TakesTheEnvironmentAtInitOnly) {
  std::string dead;  // A proxy that refuses connections.
  {
    auto gone = testing::StartCatalogServer();
    ASSERT_NE(gone, nullptr);
    dead = gone->BaseUrl();
  }
  const std::string live = proxy_->BaseUrl();
  static const struct {
    const char* name;
    std::optional<std::string> before;  // HTTP_PROXY in the process at Init.
    std::optional<std::string> handed;  // HTTP_PROXY handed to Init instead.
    std::optional<std::string> after;   // HTTP_PROXY in the process at Get.
    bool proxied;
  } kCases[] = {
      {"the dead proxy at Init", dead, std::nullopt, live, false},
      {"changed after Init", live, std::nullopt, dead, true},
      {"unset after Init", live, std::nullopt, std::nullopt, true},
      {"handed in over the process's", dead, live, dead, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    proxy_->ClearRequests();
    const std::string base = "http://" + kRemoteHost + "/";
    HttpQuery query;
    {
      testing::ScopedEnv at_init;
      if (c.before) at_init.Set("HTTP_PROXY", *c.before);
      if (c.handed) {
        query.Init(base, HttpEnvironment{{"HTTP_PROXY", *c.handed}});
      } else {
        query.Init(base);
      }
    }
    testing::ScopedEnv at_get;
    if (c.after) at_get.Set("HTTP_PROXY", *c.after);
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.proxied) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, "via proxy");
    } else {
      EXPECT_FALSE(s.ok());
    }
    EXPECT_EQ(proxy_->Requests().size(), c.proxied ? 1u : 0u);
  }
}

TEST_F(HttpQueryProxyTest, NeverProxiesThisMachine) {
  testing::ScopedEnv env({{"HTTP_PROXY", proxy_->BaseUrl()},
                          {"http_proxy", proxy_->BaseUrl()},
                          {"ALL_PROXY", proxy_->BaseUrl()}});
  for (const std::string& base :
       {server_->BaseUrl(), "http://localhost:" + std::to_string(server_->port()) + "/"}) {
    SCOPED_TRACE(base);
    HttpQuery query;
    query.Init(base);
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(body, ExampleWorkspaceList());
  }
  EXPECT_TRUE(proxy_->Requests().empty());
}

TEST_F(HttpQueryProxyTest, HonoursNoProxy) {
  static const struct {
    std::string no_proxy;
    bool proxied;
  } kCases[] = {
      {"", true}, {kRemoteHost, false}, {"example", false}, {"other.example", true}, {"*", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.no_proxy);
    proxy_->ClearRequests();
    testing::ScopedEnv env({{"HTTP_PROXY", proxy_->BaseUrl()}, {"NO_PROXY", c.no_proxy}});
    HttpQuery query;
    query.Init("http://" + kRemoteHost + ":" + std::to_string(server_->port()) + "/");
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.proxied) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, "via proxy");
    } else {
      EXPECT_FALSE(s.ok());  // Sent straight to a host that does not resolve.
    }
    EXPECT_EQ(proxy_->Requests().size(), c.proxied ? 1u : 0u);
  }
}

// The proxy is chosen again for each host a redirect leads to, even one whose name is as long as
// the last. The redirecting host is only ever named to the proxy, so it need not resolve.
TEST_F(HttpQueryProxyTest, ChoosesTheProxyAgainForTheHostARedirectLeadsTo) {
  const std::string port = std::to_string(server_->port());
  static const char* const kLoopbackHosts[] = {"127.0.0.1", "localhost"};
  for (const char* host : kLoopbackHosts) {
    SCOPED_TRACE(host);
    const std::string remote = "a.invalid";  // As long as the host it redirects to.
    ASSERT_EQ(remote.size(), std::string_view(host).size());
    proxy_->ClearRequests();
    server_->ClearRequests();
    proxy_->SetRule("http://" + remote + "/v1/moved",
                    catalog_server::Redirect("http://" + std::string(host) + ":" + port +
                                             "/v1/workspace/list"));
    testing::ScopedEnv env({{"HTTP_PROXY", proxy_->BaseUrl()}});
    HttpQuery query;
    query.Init("http://" + remote + "/");
    std::string body;
    const Status s = query.Get("v1/moved", &body);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(body, ExampleWorkspaceList());
    EXPECT_EQ(proxy_->Requests().size(), 1u);
    EXPECT_EQ(server_->Requests().size(), 1u);
  }
}

}  // namespace
}  // namespace plek::http
