// Moving a query client that holds open connections: the client moved over ends its handles
// before the watch their sockets report to (a fault the sanitizer build sees), and a moved client
// keeps its connection, cookies and map.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog_server/catalog_server.h"
#include "http/http_query.h"
#include "support/catalog_test_server.h"
#include "support/scoped_env.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using plek::testing::IsOk;

constexpr char kCatalogDir[] = PLEK_SOURCE_DIR "/examples/catalog";
constexpr char kListPath[] = "v1/workspace/list";

class HttpQueryMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing::StartCatalogServer({.data_dir = kCatalogDir, .set_cookies = {"s=1"}});
    ASSERT_NE(server_, nullptr);
  }

  // The client port of the last request the server saw: one value per TCP connection.
  int LastConnection() const {
    const std::vector<catalog_server::RecordedRequest> requests = server_->Requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? 0 : requests.back().connection;
  }

  // Whether the last request the server saw carried a Cookie header.
  bool LastSentCookie() const {
    const std::vector<catalog_server::RecordedRequest> requests = server_->Requests();
    return !requests.empty() && requests.back().Header("Cookie").has_value();
  }

  testing::ScopedEnv env_{{{"HTTP_PROXY", std::nullopt},
                           {"http_proxy", std::nullopt},
                           {"ALL_PROXY", std::nullopt},
                           {"all_proxy", std::nullopt},
                           {"NO_PROXY", std::nullopt},
                           {"no_proxy", std::nullopt}}};
  std::unique_ptr<catalog_server::CatalogServer> server_;
};

TEST_F(HttpQueryMoveTest, MovedOverAndMovedClientsBothGoOn) {
  std::string body;
  HttpQuery target;
  target.Init(server_->BaseUrl());
  ASSERT_TRUE(target.Get(kListPath, &body).ok());
  const int target_connection = LastConnection();
  HttpQuery source;
  source.Init(server_->BaseUrl());
  ASSERT_TRUE(source.Get(kListPath, &body).ok());
  const int source_connection = LastConnection();
  ASSERT_NE(source_connection, target_connection);
  const std::map<std::string, std::string> cookies = source.Cookies;
  ASSERT_EQ(cookies.count("s"), 1u);

  // The target's own connection ends here, with the handles that hold it.
  target = std::move(source);
  body.clear();
  const Status moved = target.Get(kListPath, &body);
  ASSERT_THAT(moved, IsOk());
  EXPECT_FALSE(body.empty());
  EXPECT_EQ(LastConnection(), source_connection);
  EXPECT_TRUE(LastSentCookie());
  EXPECT_EQ(target.Cookies, cookies);

  HttpQuery built(std::move(target));
  ASSERT_TRUE(built.Get(kListPath, &body).ok());
  EXPECT_EQ(LastConnection(), source_connection);

  // A moved-from client starts over from Init, on a connection of its own.
  source.Init(server_->BaseUrl());
  const Status again = source.Get(kListPath, &body);
  ASSERT_THAT(again, IsOk());
  EXPECT_NE(LastConnection(), source_connection);
  EXPECT_FALSE(LastSentCookie());
}

}  // namespace
}  // namespace plek::http
