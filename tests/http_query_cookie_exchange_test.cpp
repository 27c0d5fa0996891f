// The cookies that the query client carries over HTTP and the map of values it fills from them,
// against the catalog server over loopback.
#include "http/http_query.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/http_query_fixture.h"

namespace plek::http {
namespace {

using catalog_server::Fault;
using testing::Answer;
using testing::HttpQueryTest;

// The second request shows what the jar took from the first answer, since a request can only carry
// cookies that came before it.
TEST_F(HttpQueryTest, CarriesCookiesAndFillsTheMap) {
  server_->SetRule("/v1/workspace/list", Answer(200, "{}",
                                                {{"Set-Cookie", "session=abc; Path=/; HttpOnly"},
                                                 {"Set-Cookie", "theme=dark; Max-Age=3600"},
                                                 {"Set-Cookie", "scoped=1; Path=/v1/computing"}}));
  std::string body;
  ASSERT_TRUE(query_.Get("v1/workspace/list", &body).ok());
  EXPECT_FALSE(LastRequest().Header("Cookie").has_value());
  // "scoped" does not apply to the list's URL, so it is not in the map yet.
  EXPECT_EQ(query_.Cookies,
            (std::map<std::string, std::string>{{"session", "abc"}, {"theme", "dark"}}));

  // "theme" has the default path /v1/workspace; the map keeps it all the same.
  ASSERT_TRUE(query_.Get("v1/computing/6153a0c1e4b0a7d2f1c3e901", &body).ok());
  // The longer path goes first, /v1/computing before /. "theme" is missing because its path,
  // /v1/workspace, does not cover this URL.
  EXPECT_EQ(LastRequest().Header("Cookie"), "scoped=1; session=abc");
  // "scoped" came with the first answer but enters the map only now, after a request to a URL that
  // it applies to.
  EXPECT_EQ(query_.Cookies, (std::map<std::string, std::string>{
                                {"scoped", "1"}, {"session", "abc"}, {"theme", "dark"}}));
}

// Cookies of one name with different paths are separate in the jar, so both are sent, but the map
// has a single slot per name and the later header overwrites the earlier.
TEST_F(HttpQueryTest, MapTakesTheLastOfOneNameInHeaderOrder) {
  server_->SetRule(
      "/v1/login",
      Answer(200, "", {{"Set-Cookie", "id=deep; Path=/v1"}, {"Set-Cookie", "id=root; Path=/"}}));
  std::string body;
  ASSERT_TRUE(query_.Get("v1/login", &body).ok());
  ASSERT_TRUE(query_.Get("v1/x", &body).ok());
  EXPECT_EQ(LastRequest().Header("Cookie"), "id=deep; id=root");  // longer path first
  EXPECT_EQ(query_.Cookies.at("id"), "root");
}

TEST_F(HttpQueryTest, ExpiredCookiesStayInTheMap) {
  server_->SetRule("/login", Answer(200, "", {{"Set-Cookie", "a=1"}}));
  // Both cookies get the default path /, so this one replaces "a" in the jar and, with Max-Age=0,
  // ends it at once. The map keeps "1" and never takes "gone".
  server_->SetRule("/logout", Answer(200, "", {{"Set-Cookie", "a=gone; Max-Age=0"}}));
  std::string body;
  ASSERT_TRUE(query_.Get("login", &body).ok());
  ASSERT_TRUE(query_.Get("logout", &body).ok());
  // The logout request went out while "a" was still alive, so it takes a third request to show
  // that the jar has dropped it.
  ASSERT_TRUE(query_.Get("after", &body).ok());
  EXPECT_FALSE(LastRequest().Header("Cookie").has_value());
  EXPECT_EQ(query_.Cookies, (std::map<std::string, std::string>{{"a", "1"}}));
}

TEST_F(HttpQueryTest, InitDropsCookies) {
  server_->SetRule("/login", Answer(200, "", {{"Set-Cookie", "session=abc"}}));
  std::string body;
  ASSERT_TRUE(query_.Get("login", &body).ok());
  // Without a cookie in the map here, the checks for emptiness after Init would prove nothing.
  ASSERT_EQ(query_.Cookies.size(), 1u);

  // The base URL stays the same, so a cookie left in the jar would still apply to the next
  // request.
  query_.Init(server_->BaseUrl());
  EXPECT_TRUE(query_.Cookies.empty());
  ASSERT_TRUE(query_.Get("v1/workspace/list", &body).ok());
  EXPECT_FALSE(LastRequest().Header("Cookie").has_value());
  EXPECT_TRUE(query_.Cookies.empty());
}

TEST_F(HttpQueryTest, CookiesOfAnAnswerWhoseBodyFailsAreKept) {
  server_->SetRule("/cut", {.body = "0123456789",
                            .headers = {{"Set-Cookie", "cut=1"}},
                            .fault = Fault::kCutBody,
                            .cut_at = 4});
  server_->SetRule("/drop", {.headers = {{"Set-Cookie", "dropped=1"}}, .fault = Fault::kDrop});
  std::string body;
  // This request comes before "cut" because it expects an empty map, and "cut" leaves an entry
  // behind.
  ASSERT_FALSE(query_.Get("drop", &body).ok());
  EXPECT_TRUE(query_.Cookies.empty());  // No answer came.
  ASSERT_FALSE(query_.Get("cut", &body).ok());
  EXPECT_EQ(query_.Cookies, (std::map<std::string, std::string>{{"cut", "1"}}));
}

}  // namespace
}  // namespace plek::http
