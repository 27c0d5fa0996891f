// The catalog query client against the project's catalog server over loopback: URL joining,
// answers of any status, the headers on the wire, one connection, schemes and connection failures.
#include "http/http_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/catalog_test_server.h"
#include "support/http_query_fixture.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using catalog_server::RecordedRequest;
using plek::testing::IsOk;
using testing::Answer;
using testing::ExampleWorkspaceList;
using ::testing::HasSubstr;
using testing::HttpQueryTest;
using testing::LowerNames;

// The path is appended to the base as it stands: no slash is added or removed between them, so
// "api" and "v1/workspace/list" run together as /apiv1/workspace/list, and a leading slash in the
// path gives a double one.
TEST_F(HttpQueryTest, JoinsBaseUrlAndPathLiterally) {
  static const struct {
    const char* base_path;  // After "http://127.0.0.1:<port>/".
    const char* path;
    const char* want_path;
    // Tells which body to expect, not whether Get succeeds; the status is ok in both cases.
    bool found;
  } kCases[] = {
      {"", "v1/workspace/list", "/v1/workspace/list", true},
      {"api/", "v1/workspace/list", "/api/v1/workspace/list", false},
      {"api", "v1/workspace/list", "/apiv1/workspace/list", false},
      {"", "/v1/workspace/list", "//v1/workspace/list", false},
      {"", "v1/data/a%2Fb%c3%A9", "/v1/data/a%2Fb%c3%A9", false},  // Escapes keep their case.
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.base_path) + " + " + c.path);
    HttpQuery query;
    query.Init(Url(c.base_path));
    std::string body;
    const Status s = query.Get(c.path, &body);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(LastRequest().target, c.want_path);
    if (c.found) {
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {  // The server's 404 page is an answer like any other.
      // The page repeats the path it was asked for, so the body confirms a second time that the
      // path arrived unaltered.
      EXPECT_EQ(body, std::string(R"({"error":"not found","path":")") + c.want_path + "\"}");
    }
  }
}

// Where the appended path ends up depends on the base. After "?q=" it becomes part of the query,
// and after "#top" it falls into the fragment, so the server is asked for nothing but "/".
TEST_F(HttpQueryTest, ABaseWithAQueryOrFragmentIsStillPlainConcatenation) {
  static const struct {
    const char* base_tail;  // After "http://127.0.0.1:<port>/".
    const char* path;
    const char* want_target;  // nullptr: the concatenation is no URL.
  } kCases[] = {
      {"?q=", "v1/workspace/list", "/?q=v1/workspace/list"},
      {"api?", "v1/list", "/api?v1/list"},
      {"#top", "v1/workspace/list", "/"},
      {"", "v1/a b", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.base_tail) + " + " + c.path);
    HttpQuery query;
    query.Init(Url(c.base_tail), HttpEnvironment());
    std::string body;
    // Twice: the first request parses the base, the second may reuse it.
    for (int i = 0; i < 2; ++i) {
      server_->ClearRequests();
      const Status s = query.Get(c.path, &body);
      if (c.want_target == nullptr) {
        // A space makes the joined text invalid. The refusal has to come before anything is sent,
        // and again on the second try, when the base has already been seen once.
        EXPECT_THAT(s.message(), HasSubstr("invalid URL"));
        EXPECT_TRUE(server_->Requests().empty());
        continue;
      }
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(LastRequest().target, c.want_target);
    }
  }
}

TEST_F(HttpQueryTest, ReturnsTheBodyOfAnyStatus) {
  static const struct {
    int status;
    const char* body;
  } kCases[] = {
      {200, R"({"ok":true})"},       {201, "created"}, {400, R"({"error":"bad"})"},
      {404, "<html>missing</html>"}, {418, "teapot"},  {500, R"({"error":"internal failure"})"},
      {503, R"({"error":"later"})"}, {200, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    server_->SetRule("/v1/computing/x", Answer(c.status, c.body));
    // The old text must be gone after each answer, including the last case with its empty body, so
    // Get has to replace the string and not append to it.
    std::string body = "left over";
    const Status s = query_.Get("v1/computing/x", &body);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(body, c.body);
  }
}

// The lists are compared whole, so a header that libcurl adds by itself, such as its default
// Accept, would fail the test just as a missing one would.
TEST_F(HttpQueryTest, SendsExactlyItsOwnHeaders) {
  server_->SetRule("/start", Answer(302, "", {{"Location", "/end"}, {"Set-Cookie", "k=v"}}));
  std::string body;
  ASSERT_TRUE(query_.Get("start", &body).ok());
  const std::vector<RecordedRequest> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);

  EXPECT_EQ(LowerNames(requests[0]),
            (std::vector<std::string>{"accept-encoding", "host", "user-agent"}));
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server_->port()));
  // PLEK_VERSION has to be a string literal, since it is joined to the text before it at compile
  // time.
  EXPECT_EQ(requests[0].Header("User-Agent"), "plek-scheduler/" PLEK_VERSION);
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), "gzip");
  // The second hop gains exactly two headers, the cookie set by /start and the Referer. The cookie
  // has no Path, so it gets the default path / and applies to /end.
  EXPECT_EQ(LowerNames(requests[1]), (std::vector<std::string>{"accept-encoding", "cookie", "host",
                                                               "referer", "user-agent"}));
  EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(HttpQueryTest, ReusesOneConnection) {
  std::string body;
  // More requests than the HTTP library's default of 5 per connection.
  for (int i = 0; i < 3; ++i) {
    // Four paths in three rounds make the 12 requests expected below. The path "missing" is among
    // them so that an error answer has to leave the connection usable too.
    for (const char* path : {"v1/workspace/list", "v1/computing/6153a0c1e4b0a7d2f1c3e901",
                             "v1/storage/6153a0c1e4b0a7d2f1c3ec01", "missing"}) {
      ASSERT_TRUE(query_.Get(path, &body).ok()) << path;
    }
  }
  const std::vector<RecordedRequest> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 12u);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.connection, requests[0].connection) << request.target;
  }
}

// Init reports nothing about a bad base here; the error comes out of the first Get. A base without
// a scheme is refused as invalid and not completed with a guessed http.
TEST_F(HttpQueryTest, RefusesUrlsThatAreNotHttp) {
  static const struct {
    const char* base;
    const char* want;
  } kCases[] = {
      {"catalog.example/", "invalid URL"},
      {"127.0.0.1:1/", "invalid URL"},
      {"ftp://127.0.0.1/", "URL scheme \"ftp\" is not http or https"},
      {"gopher://127.0.0.1/", "URL scheme \"gopher\" is not http or https"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.base);
    HttpQuery query;
    query.Init(c.base);
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr(c.want));
  }
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(HttpQueryTest, ReportsAConnectionFailureInLibcurlsWords) {
  int port = 0;
  {
    // This server is started just to obtain a port number. It is destroyed at the end of the
    // block, so a connection to that port should then be refused.
    auto gone = testing::StartCatalogServer();
    ASSERT_NE(gone, nullptr);
    port = gone->port();
  }
  // A fresh client, and one whose handle already ran a transfer: each failure keeps libcurl's
  // own account of it.
  std::string body;
  // Runs one successful transfer, which makes query_ the used client of the pair below.
  ASSERT_TRUE(query_.Get("v1/workspace/list", &body).ok());
  HttpQuery fresh;
  for (HttpQuery* query : {&fresh, &query_}) {
    SCOPED_TRACE(query == &fresh ? "fresh" : "used");
    // Init on a client that has already worked points it at the new base, so both clients now ask
    // the closed port.
    query->Init("http://127.0.0.1:" + std::to_string(port) + "/");
    const Status s = query->Get("v1/workspace/list", &body);
    EXPECT_FALSE(s.ok());
    // The message starts with the method and the full joined URL, then a colon and libcurl's own
    // text.
    EXPECT_THAT(s.message(), HasSubstr("GET http://127.0.0.1:" + std::to_string(port) +
                                       "/v1/workspace/list: Failed to connect"));
  }
}

// Joining without a parse must give what the parse gives, or leave the case to the parse.
TEST(JoinPathTest, AgreesWithParsingTheConcatenation) {
  static const struct {
    const char* base;
    const char* path;
    bool joins;
  } kCases[] = {
      {"http://127.0.0.1:1/", "v1/workspace/list", true},
      {"http://127.0.0.1:1/api/", "v1/computing/a%20b%2F", true},
      {"http://127.0.0.1:1/api", "v1/x", true},
      {"HTTP://User:Pw@Catalog.Example:80/p/", "v1/x", true},
      {"http://[::1]:8/", "x", true},
      {"https://h/", "v1/./../x", true},
      {"http://h/", "v1/x;y=1,z@:!$&'()*+~", true},
      {"http://h/", "", true},
      {"http://127.0.0.1:1", "v1/x", false},
      {"http://h/?q=1", "v1/x", false},
      {"http://h/#f", "v1", false},
      {"http://h/", "v1/x?y=1", false},
      {"http://h/", "v1/x#f", false},
      {"http://h/", "a b", false},
      {"http://h/", "a\\b", false},
      {"http://h/", "%zz", false},
      {"http://h/", "x%4", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.path);
    Url base;
    ASSERT_TRUE(ParseUrl(c.base, &base).ok());
    Url joined;
    ASSERT_EQ(JoinPath(base, c.path, &joined), c.joins);
    if (!c.joins) continue;
    Url parsed;
    // Parsing the same concatenation gives the reference. Whatever the parser does with upper-case
    // hosts, a default port or dot segments, the shortcut has to arrive at the same parts.
    ASSERT_TRUE(ParseUrl(std::string(c.base) + c.path, &parsed).ok());
    EXPECT_EQ(joined.text, parsed.text);
    EXPECT_EQ(joined.scheme, parsed.scheme);
    EXPECT_EQ(joined.host, parsed.host);
    EXPECT_EQ(joined.path, parsed.path);
  }
  // libcurl reads a text only up to a NUL, so what follows one is no part of the parse.
  Url base;
  // The length is given because the constructor would otherwise stop at the NUL: 9 characters of
  // URL, the NUL and "x/" make 12. If the parser refuses such a text, there is no base to join to
  // and nothing to check.
  if (ParseUrl(std::string("http://h/\0x/", 12), &base).ok()) {
    Url joined;
    EXPECT_FALSE(JoinPath(base, "v1", &joined));
  }
}

// Without Init there is no base URL, and Get has to report that as a failed status.
TEST(HttpQueryEmptyTest, GetBeforeInitFails) {
  HttpQuery query;
  std::string body;
  EXPECT_FALSE(query.Get("v1/workspace/list", &body).ok());
}

}  // namespace
}  // namespace plek::http
