// The catalog query client against the project's catalog server over loopback: URL joining,
// answers of any status, cookies, redirects, gzip, the headers on the wire, proxies, schemes,
// TLS roots, the time and size bounds, and broken answers.
#include "http/http_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog_server/catalog_files.h"
#include "catalog_server/catalog_server.h"
#include "graph/graph.h"
#include "graph_scoped.h"
#include "http/answer.h"
#include "json/decode.h"
#include "support/catalog_test_server.h"
#include "support/http2_server.h"
#include "support/loopback_socket.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"
#include "support/silent_listener.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace plek::http {
namespace {

using catalog::CatalogServer;
using catalog::CatalogServerOptions;
using catalog::Fault;
using catalog::RecordedRequest;
using catalog::Redirect;
using catalog::Rule;
using ::testing::HasSubstr;

constexpr char kCatalogDir[] = PLEK_SOURCE_DIR "/examples/catalog";

std::string ExampleWorkspaceList() {
  std::string text;
  EXPECT_TRUE(catalog::ReadWholeFile(std::string(kCatalogDir) + "/workspace_list.json", &text));
  return text;
}

Rule Answer(int status, std::string body, catalog::HeaderList headers = {}) {
  Rule rule;
  rule.status = status;
  rule.body = std::move(body);
  rule.headers = std::move(headers);
  return rule;
}

// `text` as one gzip member.
std::string Gzip(std::string_view text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `bytes` with the byte at `at` (from the end when negative) changed.
std::string Flipped(std::string bytes, long at) {
  const size_t i = at < 0 ? bytes.size() - static_cast<size_t>(-at) : static_cast<size_t>(at);
  bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  return bytes;
}

// A record-like text that compresses into several deflate blocks' worth of output.
std::string LongText() {
  std::string text = "{";
  for (int i = 0; i < 4000; ++i)
    text += "\"k" + std::to_string(i * 7919 % 10007) + "\":" + std::to_string(i) + ",";
  text += "\"end\":true}";
  return text;
}

std::vector<std::string> LowerNames(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (std::string name : request.HeaderNames()) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The environment of the machine must not steer these tests.
std::vector<std::pair<std::string, std::optional<std::string>>> CleanEnvironment() {
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                           "all_proxy", "NO_PROXY", "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    env.emplace_back(name, std::nullopt);
  }
  return env;
}

class HttpQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing::StartCatalogServer({.data_dir = kCatalogDir});
    ASSERT_NE(server_, nullptr);
    query_.Init(server_->BaseUrl());
  }

  std::string Url(const std::string& path) const { return server_->BaseUrl() + path; }

  RecordedRequest LastRequest() const {
    const std::vector<RecordedRequest> requests = server_->Requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? RecordedRequest() : requests.back();
  }

  testing::ScopedEnv env_{CleanEnvironment()};
  std::unique_ptr<CatalogServer> server_;
  HttpQuery query_;  // After the server: closes its connections first.
};

TEST_F(HttpQueryTest, JoinsBaseUrlAndPathLiterally) {
  static const struct {
    const char* base_path;  // After "http://127.0.0.1:<port>/".
    const char* path;
    const char* want_path;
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
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(LastRequest().target, c.want_path);
    if (c.found) {
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {  // The server's 404 page is an answer like any other.
      EXPECT_EQ(body, std::string(R"({"error":"not found","path":")") + c.want_path + "\"}");
    }
  }
}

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
        EXPECT_THAT(s.message(), HasSubstr("invalid URL"));
        EXPECT_TRUE(server_->Requests().empty());
        continue;
      }
      ASSERT_TRUE(s.ok()) << s.message();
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
    std::string body = "left over";
    const Status s = query_.Get("v1/computing/x", &body);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(body, c.body);
  }
}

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
  EXPECT_EQ(LastRequest().Header("Cookie"), "scoped=1; session=abc");
  EXPECT_EQ(query_.Cookies, (std::map<std::string, std::string>{
                                {"scoped", "1"}, {"session", "abc"}, {"theme", "dark"}}));
}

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
  server_->SetRule("/logout", Answer(200, "", {{"Set-Cookie", "a=gone; Max-Age=0"}}));
  std::string body;
  ASSERT_TRUE(query_.Get("login", &body).ok());
  ASSERT_TRUE(query_.Get("logout", &body).ok());
  ASSERT_TRUE(query_.Get("after", &body).ok());
  EXPECT_FALSE(LastRequest().Header("Cookie").has_value());
  EXPECT_EQ(query_.Cookies, (std::map<std::string, std::string>{{"a", "1"}}));
}

TEST_F(HttpQueryTest, InitDropsCookies) {
  server_->SetRule("/login", Answer(200, "", {{"Set-Cookie", "session=abc"}}));
  std::string body;
  ASSERT_TRUE(query_.Get("login", &body).ok());
  ASSERT_EQ(query_.Cookies.size(), 1u);

  query_.Init(server_->BaseUrl());
  EXPECT_TRUE(query_.Cookies.empty());
  ASSERT_TRUE(query_.Get("v1/workspace/list", &body).ok());
  EXPECT_FALSE(LastRequest().Header("Cookie").has_value());
  EXPECT_TRUE(query_.Cookies.empty());
}

TEST_F(HttpQueryTest, FollowsNineRedirectsAndRefusesTheTenth) {
  static const struct {
    int redirects;
    bool ok;
  } kCases[] = {{1, true}, {9, true}, {10, false}, {12, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.redirects) + " redirects");
    server_->ClearRules();
    server_->ClearRequests();
    server_->AddRedirectChain("/chain", c.redirects, "/v1/workspace/list");
    std::string body;
    const Status s = query_.Get("chain", &body);
    EXPECT_EQ(server_->Requests().size(), static_cast<size_t>(std::min(c.redirects + 1, 10)));
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr("stopped after 10 redirects"));
      EXPECT_EQ(body, "");
    }
  }
}

TEST_F(HttpQueryTest, FollowsOnlyRedirectStatusesWithALocation) {
  static const struct {
    int status;
    bool location;
    bool followed;
  } kCases[] = {
      {301, true, true},  {302, true, true},   {303, true, true},   {307, true, true},
      {308, true, true},  {300, true, false},  {304, true, false},  {305, true, false},
      {306, true, false}, {302, false, false}, {301, false, false}, {200, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.location ? " with" : " without") + " Location");
    server_->ClearRequests();
    catalog::HeaderList headers;
    if (c.location) headers.emplace_back("Location", "/v1/workspace/list");
    server_->SetRule("/moved", Answer(c.status, c.status == 304 ? "" : "redirect page", headers));
    std::string body;
    const Status s = query_.Get("moved", &body);
    ASSERT_TRUE(s.ok()) << s.message();
    const std::vector<RecordedRequest> requests = server_->Requests();
    ASSERT_EQ(requests.size(), c.followed ? 2u : 1u);
    if (c.followed) {
      EXPECT_EQ(requests[1].method, "GET");
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {
      EXPECT_EQ(body, c.status == 304 ? "" : "redirect page");
    }
  }
}

TEST_F(HttpQueryTest, RedirectHopsCarryTheirCookiesAndReferer) {
  server_->SetRule("/a", Answer(302, "",
                                {{"Location", "/b/"},
                                 {"Set-Cookie", "a=1; Path=/"},
                                 {"Set-Cookie", "only_b=1; Path=/b"}}));
  server_->SetRule("/b/",
                   Answer(307, "", {{"Location", "../c?x=1#part"}, {"Set-Cookie", "b=2; Path=/"}}));
  server_->SetRule("/c", Answer(200, "done", {{"Set-Cookie", "c=3"}}));
  std::string body;
  const Status s = query_.Get("a", &body);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(body, "done");

  const std::vector<RecordedRequest> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].Header("Cookie").has_value());
  EXPECT_FALSE(requests[0].Header("Referer").has_value());
  EXPECT_EQ(requests[1].target, "/b/");
  EXPECT_EQ(requests[1].Header("Cookie"), "only_b=1; a=1");
  EXPECT_EQ(requests[1].Header("Referer"), Url("a"));
  EXPECT_EQ(requests[2].target, "/c?x=1");
  EXPECT_EQ(requests[2].Header("Cookie"), "a=1; b=2");
  EXPECT_EQ(requests[2].Header("Referer"), Url("b/"));
  // The map holds what applies to the final URL only.
  EXPECT_EQ(query_.Cookies,
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
}

TEST_F(HttpQueryTest, CookiesOfRedirectsSurviveAFailedExchange) {
  server_->AddRedirectChain("/loop", 10, "/never");
  server_->SetRule("/loop", Answer(302, "", {{"Location", "/loop/1"}, {"Set-Cookie", "r=1"}}));
  std::string body;
  ASSERT_FALSE(query_.Get("loop", &body).ok());
  EXPECT_TRUE(query_.Cookies.empty());
  ASSERT_TRUE(query_.Get("after", &body).ok());
  EXPECT_EQ(LastRequest().Header("Cookie"), "r=1");
}

TEST_F(HttpQueryTest, SendsExactlyItsOwnHeaders) {
  server_->SetRule("/start", Answer(302, "", {{"Location", "/end"}, {"Set-Cookie", "k=v"}}));
  std::string body;
  ASSERT_TRUE(query_.Get("start", &body).ok());
  const std::vector<RecordedRequest> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);

  EXPECT_EQ(LowerNames(requests[0]),
            (std::vector<std::string>{"accept-encoding", "host", "user-agent"}));
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server_->port()));
  EXPECT_EQ(requests[0].Header("User-Agent"), "plek-scheduler/" PLEK_VERSION);
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), "gzip");
  EXPECT_EQ(LowerNames(requests[1]), (std::vector<std::string>{"accept-encoding", "cookie", "host",
                                                               "referer", "user-agent"}));
  EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(HttpQueryTest, ReusesOneConnection) {
  std::string body;
  // More requests than the HTTP library's default of 5 per connection.
  for (int i = 0; i < 3; ++i) {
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

TEST_F(HttpQueryTest, DecompressesGzipAnswers) {
  const std::string text =
      std::string(R"({"name":"plate-reader","padding":")") + std::string(5000, 'z') + "\"}";
  Rule rule = Answer(200, text);
  rule.gzip = true;
  server_->SetRule("/v1/data/z", rule);
  std::string body;
  const Status s = query_.Get("v1/data/z", &body);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(body, text);
}

TEST_F(HttpQueryTest, ReadsAGzipBodyOnlyWhenItsStreamIsWhole) {
  const std::string text = LongText();
  const std::string gz = Gzip(text);
  static const struct {
    const char* name;
    std::string bytes;
    const char* encoding;  // nullptr: no Content-Encoding.
    const char* want;      // The body, or with `ok` false a piece of the error.
    bool ok;
  } kCases[] = {
      {"whole member", gz, "gzip", nullptr, true},
      {"x-gzip in capitals", gz, "X-GZIP", nullptr, true},
      {"two members read as one body", Gzip("abc") + Gzip("def"), "gzip", "abcdef", true},
      {"empty body", "", "gzip", "gzip body is empty", false},
      {"cut in the middle", gz.substr(0, gz.size() / 2), "gzip", "cut short", false},
      {"trailer missing", gz.substr(0, gz.size() - 8), "gzip", "cut short", false},
      {"trailer half there", gz.substr(0, gz.size() - 4), "gzip", "cut short", false},
      {"second member cut", Gzip("abc") + Gzip("def").substr(0, 12), "gzip", "cut short", false},
      {"bad CRC", Flipped(gz, -8), "gzip", "incorrect data check", false},
      {"bad size", Flipped(gz, -1), "gzip", "incorrect length check", false},
      {"bytes after the member that are not gzip", gz + "tail", "gzip", "corrupt gzip", false},
      {"identity is plain", "plain text", "identity", "plain text", true},
      {"no Content-Encoding is plain", "plain text", nullptr, "plain text", true},
      {"brotli", gz, "br", "Content-Encoding \"br\"", false},
      {"deflate", gz, "deflate", "Content-Encoding \"deflate\"", false},
      {"gzip then brotli", gz, "gzip, br", "Content-Encoding \"gzip, br\"", false},
      {"gzip twice", gz, "gzip, gzip", "Content-Encoding \"gzip, gzip\"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    catalog::HeaderList headers;
    if (c.encoding != nullptr) headers.emplace_back("Content-Encoding", c.encoding);
    server_->SetRule("/v1/data/z", Answer(200, c.bytes, headers));
    std::string body = "left over";
    const Status s = query_.Get("v1/data/z", &body);
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(body, c.want != nullptr ? std::string(c.want) : text);
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr(c.want));
      EXPECT_EQ(body, "");
    }
  }
}

TEST_F(HttpQueryTest, TakesTheStatusFromTheFirstLineOfAHeadOnly) {
  static const struct {
    const char* name;
    int status;
    catalog::HeaderList extra;
    bool followed;
  } kCases[] = {
      {"a field named like a status line", 200, {{"HTTP/1.1", "302 Found"}}, false},
      {"a field with thirty digits",
       200,
       {{"HTTP/1.1 999999999999999999999999999999", "x"}},
       false},
      {"a redirect with a field named like a 200", 302, {{"HTTP/1.1", "200 OK"}}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_->ClearRequests();
    catalog::HeaderList headers = c.extra;
    headers.emplace_back("Location", "/v1/workspace/list");
    server_->SetRule("/odd", Answer(c.status, "own body", headers));
    std::string body;
    Outcome outcome;
    const Status s = query_.Get("odd", &body, kMaxBodyBytes, &outcome);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(server_->Requests().size(), c.followed ? 2u : 1u);
    EXPECT_EQ(body, c.followed ? ExampleWorkspaceList() : "own body");
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.redirects, c.followed ? 1 : 0);
  }
}

TEST_F(HttpQueryTest, FollowsTheFirstOfTwoLocations) {
  server_->SetRule(
      "/moved",
      Answer(302, "", {{"Location", "/v1/workspace/list"}, {"Location", "/v1/elsewhere"}}));
  std::string body;
  const Status s = query_.Get("moved", &body);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(LastRequest().path, "/v1/workspace/list");
  EXPECT_EQ(body, ExampleWorkspaceList());
}

TEST_F(HttpQueryTest, AnEmptyLocationIsNoLocation) {
  for (const char* location : {"", "   "}) {
    SCOPED_TRACE(std::string("\"") + location + "\"");
    server_->ClearRequests();
    server_->SetRule("/moved", Answer(302, "moved page", {{"Location", location}}));
    std::string body;
    Outcome outcome;
    const Status s = query_.Get("moved", &body, kMaxBodyBytes, &outcome);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(body, "moved page");
    EXPECT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(outcome.status, 302);
    EXPECT_EQ(outcome.redirects, 0);
  }
}

// Interim answers come before the real one on the same connection; only the real head counts.
TEST(HttpQueryInterimTest, ReadsTheAnswerAfterInterimHeads) {
  static const struct {
    const char* name;
    const char* interim;
  } kCases[] = {
      {"100 Continue", "HTTP/1.1 100 Continue\r\n\r\n"},
      {"103 with a Location and a cookie",
       "HTTP/1.1 103 Early Hints\r\nLocation: /elsewhere\r\nSet-Cookie: early=1\r\n"
       "Link: </style.css>; rel=preload\r\n\r\n"},
      {"two interim heads",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nLocation: /x\r\n\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string interim = c.interim;
    testing::ScriptedServer server([&](int fd, const std::atomic<bool>&) {
      (void)testing::SendAll(fd, interim +
                                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"
                                     "Set-Cookie: real=1\r\nConnection: close\r\n\r\nfinal");
    });
    ASSERT_NE(server.port(), 0);
    HttpQuery query;
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    Outcome outcome;
    const Status s = query.Get("v1/workspace/list", &body, kMaxBodyBytes, &outcome);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(body, "final");
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(query.Cookies, (std::map<std::string, std::string>{{"real", "1"}}));
  }
}

// Answers written byte for byte; the server hangs up after each.
TEST(HttpQueryRawAnswerTest, AnAnswerMustFinishItsHead) {
  static const struct {
    const char* name;
    const char* answer;
    const char* want;  // The body, or nullptr for a failure.
  } kCases[] = {
      {"status line alone", "HTTP/1.1 200 OK\r\n", nullptr},
      {"head cut between fields", "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Pad: 1\r\n", nullptr},
      {"head cut inside a field", "HTTP/1.1 200 OK\r\nContent-Len", nullptr},
      {"body up to the end of the connection", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall",
       "all"},
      {"gzip with no length, the connection closed before any byte",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n", nullptr},
      {"gzip on a status that has no body",
       "HTTP/1.1 204 No Content\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server(
        [&](int fd, const std::atomic<bool>&) { (void)testing::SendAll(fd, c.answer); });
    ASSERT_NE(server.port(), 0);
    HttpQuery query;
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body = "left over";
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.want != nullptr) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(body, c.want);
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_EQ(body, "");
      EXPECT_TRUE(query.Cookies.empty());
    }
  }
}

TEST_F(HttpQueryTest, BrokenAnswersFailWithNoBody) {
  static const struct {
    const char* name;
    Rule rule;
    const char* want;  // In the error text.
  } kCases[] = {
      {"corrupt gzip", {.body = "not gzip at all", .corrupt_gzip = true}, "GET http://127.0.0.1"},
      {"body cut short", {.body = "0123456789", .fault = Fault::kCutBody, .cut_at = 4}, "GET "},
      {"connection dropped", {.fault = Fault::kDrop}, "GET "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_->SetRule("/broken", c.rule);
    std::string body = "left over";
    const Status s = query_.Get("broken", &body);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr(c.want));
    EXPECT_EQ(body, "");
  }
}

TEST_F(HttpQueryTest, CookiesOfAnAnswerWhoseBodyFailsAreKept) {
  server_->SetRule("/cut", {.body = "0123456789",
                            .headers = {{"Set-Cookie", "cut=1"}},
                            .fault = Fault::kCutBody,
                            .cut_at = 4});
  server_->SetRule("/drop", {.headers = {{"Set-Cookie", "dropped=1"}}, .fault = Fault::kDrop});
  std::string body;
  ASSERT_FALSE(query_.Get("drop", &body).ok());
  EXPECT_TRUE(query_.Cookies.empty());  // No answer came.
  ASSERT_FALSE(query_.Get("cut", &body).ok());
  EXPECT_EQ(query_.Cookies, (std::map<std::string, std::string>{{"cut", "1"}}));
}

TEST_F(HttpQueryTest, BoundsTheBodySize) {
  static const struct {
    const char* name;
    Rule rule;
    bool ok;
  } kCases[] = {
      {"at the limit", {.body_size = 1000}, true},
      {"announced beyond the limit", {.body_size = 1001}, false},
      {"decompressed beyond the limit", {.body = std::string(5000, 'a'), .gzip = true}, false},
  };
  HttpQuery query(Limits{.max_body_bytes = 1000});
  query.Init(server_->BaseUrl());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_->SetRule("/big", c.rule);
    std::string body;
    const Status s = query.Get("big", &body);
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(body, std::string(1000, 'x'));
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr("limit of 1000 bytes"));
      EXPECT_EQ(body, "");
    }
  }
}

TEST_F(HttpQueryTest, EndsARequestThatReceivesNothing) {
  static const struct {
    const char* name;
    Rule rule;
  } kCases[] = {
      {"no answer", {.fault = Fault::kStall}},
      {"silent halfway through the body",
       {.body = "0123456789",
        .headers = {{"Set-Cookie", "half=1"}},
        .fault = Fault::kStallBody,
        .cut_at = 5}},
      {"silent halfway through a large body",
       {.body_size = 1 << 20, .fault = Fault::kStallBody, .cut_at = 300000}},
  };
  HttpQuery query(Limits{.stall = std::chrono::milliseconds(300)});
  query.Init(server_->BaseUrl());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_->SetRule("/silent", c.rule);
    std::string body;
    const Status s = query.Get("silent", &body);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("no data received for 300 ms"));
    EXPECT_EQ(body, "");
  }
  EXPECT_EQ(query.Cookies, (std::map<std::string, std::string>{{"half", "1"}}));
}

TEST_F(HttpQueryTest, CapsARecordAnswerBelowTheListCap) {
  static const struct {
    const char* name;
    Rule rule;
    bool record_ok;
  } kCases[] = {
      {"at the record cap", {.body_size = kMaxRecordBodyBytes}, true},
      {"announced past the record cap", {.body_size = kMaxRecordBodyBytes + 1}, false},
      {"gzip inflating past the record cap",
       {.body = Gzip(std::string(kMaxRecordBodyBytes + 1, 'x')),
        .headers = {{"Content-Encoding", "gzip"}}},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_->SetRule("/v1/computing/big", c.rule);
    std::string body;
    Outcome outcome;
    const Status s =
        query_.Get("v1/computing/big", &body, query_.limits().max_record_body_bytes, &outcome);
    if (c.record_ok) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(outcome.bytes, kMaxRecordBodyBytes);
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(),
                  HasSubstr("limit of " + std::to_string(kMaxRecordBodyBytes) + " bytes"));
      EXPECT_EQ(body, "");
    }
    // The list's cap takes the same answer.
    const Status list = query_.Get("v1/computing/big", &body);
    ASSERT_TRUE(list.ok()) << list.message();
    EXPECT_EQ(body.size(), c.record_ok ? kMaxRecordBodyBytes : kMaxRecordBodyBytes + 1);
  }
}

// Chunked bodies with trailers, and heads of any length, from a server scripted byte by byte.
TEST(HttpQueryHeaderBoundTest, CountsTrailersWithTheHeadAgainstOneBound) {
  constexpr std::uint64_t kBound = 64 * 1024;
  const std::string pad = "X-Pad: " + std::string(1000, 'p') + "\r\n";
  static const struct {
    const char* name;
    bool chunked;
    int pad_lines;
    bool ok;
  } kCases[] = {
      {"a few trailers", true, 20, true},
      {"trailers just under the bound with the head", true, 60, true},
      {"trailers past the bound", true, 70, false},
      {"trailers far past the bound", true, 5000, false},
      {"a head past the bound", false, 70, false},
      {"a head far past the bound", false, 5000, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server([&](int fd, const std::atomic<bool>& stopping) {
      auto pads = [&] {
        for (int i = 0; i < c.pad_lines; ++i) {
          if (stopping || !testing::SendAll(fd, pad)) return false;
        }
        return true;
      };
      if (c.chunked) {
        if (!testing::SendAll(fd,
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                              "Trailer: X-Pad\r\n\r\n5\r\nhello\r\n0\r\n") ||
            !pads()) {
          return;
        }
        (void)testing::SendAll(fd, "\r\n");
      } else {
        if (!testing::SendAll(fd, "HTTP/1.1 200 OK\r\n") || !pads()) return;
        (void)testing::SendAll(fd, "Content-Length: 5\r\n\r\nhello");
      }
    });
    ASSERT_NE(server.port(), 0);
    HttpQuery query(Limits{.max_header_bytes = kBound});
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(body, "hello");
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr("answer headers larger than the limit of 65536 bytes"));
      EXPECT_EQ(body, "");
    }
  }
}

// libcurl refuses more than 300 KiB of head over HTTP/1.1 in its own words; the default bound is
// met first.
TEST(HttpQueryHeaderBoundTest, TheDefaultBoundComesBeforeLibcurls) {
  const std::string pad = "X-Pad: " + std::string(1000, 'p') + "\r\n";
  static const struct {
    const char* name;
    int pad_lines;
    bool ok;
  } kCases[] = {
      {"just under the bound", 250, true},
      {"past the bound, short of libcurl's", 280, false},
      {"past libcurl's", 320, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server([&](int fd, const std::atomic<bool>& stopping) {
      if (!testing::SendAll(fd, "HTTP/1.1 200 OK\r\n")) return;
      for (int i = 0; i < c.pad_lines; ++i) {
        if (stopping || !testing::SendAll(fd, pad)) return;
      }
      (void)testing::SendAll(fd, "Content-Length: 5\r\n\r\nhello");
    });
    ASSERT_NE(server.port(), 0);
    HttpQuery query;
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.message();
    } else {
      EXPECT_THAT(s.message(), HasSubstr("answer headers larger than the limit of 262144 bytes"));
    }
  }
}

// A server that drips its answer, a byte at a time, fast enough never to fall silent, for five
// seconds; then it hangs up, which fails the request in other words.
TEST(HttpQueryLowSpeedTest, EndsAnAnswerThatDrips) {
  static const struct {
    const char* name;
    const char* before_drip;  // Sent at once, then `drop` again and again.
    const char* drop;
  } kCases[] = {
      {"dripping head", "HTTP/1.1 200 OK\r\n", "X-Slow: 1\r\n"},
      {"dripping body", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server([&](int fd, const std::atomic<bool>& stopping) {
      if (!testing::SendAll(fd, c.before_drip)) return;
      for (int i = 0; i < 250 && !stopping && testing::SendAll(fd, c.drop); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    ASSERT_NE(server.port(), 0);
    HttpQuery query(
        Limits{.stall = std::chrono::milliseconds(500), .low_speed_time = std::chrono::seconds(1)});
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("too slow"));
    EXPECT_EQ(body, "");
  }
}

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

TEST_F(HttpQueryTest, RefusesARedirectToAnotherScheme) {
  server_->SetRule("/to-ftp", Redirect("ftp://127.0.0.1/file"));
  std::string body;
  const Status s = query_.Get("to-ftp", &body);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("\"ftp\""));
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(HttpQueryTest, ReportsAConnectionFailureInLibcurlsWords) {
  int port = 0;
  {
    auto gone = testing::StartCatalogServer();
    ASSERT_NE(gone, nullptr);
    port = gone->port();
  }
  // A fresh client, and one whose handle already ran a transfer: each failure keeps libcurl's
  // own account of it.
  std::string body;
  ASSERT_TRUE(query_.Get("v1/workspace/list", &body).ok());
  HttpQuery fresh;
  for (HttpQuery* query : {&fresh, &query_}) {
    SCOPED_TRACE(query == &fresh ? "fresh" : "used");
    query->Init("http://127.0.0.1:" + std::to_string(port) + "/");
    const Status s = query->Get("v1/workspace/list", &body);
    EXPECT_FALSE(s.ok());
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
    ASSERT_TRUE(ParseUrl(std::string(c.base) + c.path, &parsed).ok());
    EXPECT_EQ(joined.text, parsed.text);
    EXPECT_EQ(joined.scheme, parsed.scheme);
    EXPECT_EQ(joined.host, parsed.host);
    EXPECT_EQ(joined.path, parsed.path);
  }
  // libcurl reads a text only up to a NUL, so what follows one is no part of the parse.
  Url base;
  if (ParseUrl(std::string("http://h/\0x/", 12), &base).ok()) {
    Url joined;
    EXPECT_FALSE(JoinPath(base, "v1", &joined));
  }
}

TEST(HttpQueryEmptyTest, GetBeforeInitFails) {
  HttpQuery query;
  std::string body;
  EXPECT_FALSE(query.Get("v1/workspace/list", &body).ok());
}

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
    ASSERT_TRUE(s.ok()) << s.message();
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
      ASSERT_TRUE(s.ok()) << s.message();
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
    ASSERT_TRUE(s.ok()) << s.message();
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
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(body, "via proxy");
    } else {
      EXPECT_FALSE(s.ok());  // Sent straight to a host that does not resolve.
    }
    EXPECT_EQ(proxy_->Requests().size(), c.proxied ? 1u : 0u);
  }
}

class HttpQueryTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    certificates_ = new testing::TestCertificates();
    const Status s = testing::MakeTestCertificates(dir_->path(), certificates_);
    ASSERT_TRUE(s.ok()) << s.message();
  }
  static void TearDownTestSuite() {
    delete certificates_;
    delete dir_;
  }

  void SetUp() override {
    ASSERT_FALSE(certificates_->cert_file.empty());
    server_ = testing::StartCatalogServer({.data_dir = kCatalogDir,
                                           .cert_file = certificates_->cert_file,
                                           .key_file = certificates_->key_file});
    ASSERT_NE(server_, nullptr);
  }

  static testing::TempDir* dir_;
  static testing::TestCertificates* certificates_;
  testing::ScopedEnv env_{CleanEnvironment()};
  std::unique_ptr<CatalogServer> server_;
};

testing::TempDir* HttpQueryTlsTest::dir_ = nullptr;
testing::TestCertificates* HttpQueryTlsTest::certificates_ = nullptr;

TEST_F(HttpQueryTlsTest, TrustsOnlyTheConfiguredRoots) {
  static const struct {
    const char* name;
    const char* variable;  // nullptr: the system's roots only.
    bool ok;
  } kCases[] = {
      {"system roots", nullptr, false},
      {"SSL_CERT_FILE", "SSL_CERT_FILE", true},
      {"SSL_CERT_DIR", "SSL_CERT_DIR", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    if (c.variable != nullptr) {
      env.Set(c.variable, std::string(c.variable) == "SSL_CERT_FILE" ? certificates_->ca_file
                                                                     : certificates_->ca_dir);
    }
    HttpQuery query;
    query.Init(server_->BaseUrl());
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr("certificate"));
      EXPECT_EQ(body, "");
    }
  }
}

TEST_F(HttpQueryTlsTest, RefusesRootsThatAreNotAFileAndADirectory) {
  const std::string fifo = dir_->File("roots.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir_->File("no-such-roots.pem");
  static const struct {
    const char* name;
    const char* variable;
    std::string path;
    const char* want;
  } kCases[] = {
      {"bundle that is a FIFO", "SSL_CERT_FILE", fifo, "is not a regular file"},
      {"bundle that is a directory", "SSL_CERT_FILE", certificates_->ca_dir,
       "is not a regular file"},
      {"bundle that is missing", "SSL_CERT_FILE", missing, "No such file"},
      {"directory that is a file", "SSL_CERT_DIR", certificates_->ca_file, "is not a directory"},
      {"directory that is a FIFO", "SSL_CERT_DIR", fifo, "is not a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpQuery query;
    query.Init(server_->BaseUrl(), HttpEnvironment{{c.variable, c.path}});
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr(std::string(c.variable) + " \"" + c.path + "\""));
    EXPECT_THAT(s.message(), HasSubstr(c.want));
    EXPECT_TRUE(server_->Requests().empty());

    // Plain http reads no roots, so it does not care.
    auto plain = testing::StartCatalogServer({.data_dir = kCatalogDir});
    ASSERT_NE(plain, nullptr);
    query.Init(plain->BaseUrl(), HttpEnvironment{{c.variable, c.path}});
    const Status http = query.Get("v1/workspace/list", &body);
    EXPECT_TRUE(http.ok()) << http.message();
  }
}

TEST_F(HttpQueryTlsTest, SendsNoRefererFromHttpsToHttp) {
  testing::ScopedEnv env({{"SSL_CERT_FILE", certificates_->ca_file}});
  auto plain = testing::StartCatalogServer({.data_dir = kCatalogDir});
  ASSERT_NE(plain, nullptr);
  server_->SetRule("/to-http", Redirect(plain->BaseUrl() + "v1/workspace/list"));
  server_->SetRule("/to-https", Redirect(server_->BaseUrl() + "v1/workspace/list"));
  plain->SetRule("/up", Redirect(server_->BaseUrl() + "to-https"));

  HttpQuery query;
  query.Init(plain->BaseUrl());
  std::string body;
  ASSERT_TRUE(query.Get("up", &body).ok());  // http -> https -> https
  query.Init(server_->BaseUrl());
  ASSERT_TRUE(query.Get("to-http", &body).ok());  // https -> http
  EXPECT_EQ(body, ExampleWorkspaceList());

  const std::vector<RecordedRequest> secure = server_->Requests();
  ASSERT_EQ(secure.size(), 3u);
  EXPECT_EQ(secure[0].Header("Referer"), plain->BaseUrl() + "up");
  EXPECT_EQ(secure[1].Header("Referer"), server_->BaseUrl() + "to-https");
  const std::vector<RecordedRequest> requests = plain->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].Header("Referer").has_value());
}

TEST_F(HttpQueryTlsTest, ChecksTheNameInTheServerCertificate) {
  static const struct {
    const char* name;
    const char* alt_names;  // The certificate's; its CA is trusted.
    const char* host;       // Asked for.
    bool ok;
  } kCases[] = {
      {"the IP address", "IP:127.0.0.1", "127.0.0.1", true},
      {"the host name", "DNS:localhost", "localhost", true},
      {"another name, asked by IP", "DNS:other.example", "127.0.0.1", false},
      {"another name, asked by name", "DNS:other.example", "localhost", false},
      {"the name where the IP is asked", "DNS:localhost", "127.0.0.1", false},
      {"another IP address", "IP:127.0.0.2", "127.0.0.1", false},
      {"a wildcard that does not cover the name", "DNS:*.localhost", "localhost", false},
  };
  int serial = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string cert;
    std::string key;
    const Status made = testing::SignServerCertificate(
        *certificates_, "named-" + std::to_string(++serial), c.alt_names, &cert, &key);
    ASSERT_TRUE(made.ok()) << made.message();
    auto server =
        testing::StartCatalogServer({.data_dir = kCatalogDir, .cert_file = cert, .key_file = key});
    ASSERT_NE(server, nullptr);
    HttpQuery query;
    query.Init(std::string("https://") + c.host + ":" + std::to_string(server->port()) + "/",
               HttpEnvironment{{"SSL_CERT_FILE", certificates_->ca_file}});
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr("certificate"));
      EXPECT_TRUE(server->Requests().empty());
    }
  }
}

// The same catalog from nghttpd, speaking HTTP/2, and from the catalog server, speaking HTTP/1.1,
// both over TLS with one trusted CA.
class HttpQueryHttp2Test : public HttpQueryTlsTest {
 protected:
  void SetUp() override {
    HttpQueryTlsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    const std::string docs = htdocs_.File("docs");
    std::filesystem::create_directories(docs + "/v1/workspace");
    std::filesystem::copy_file(std::string(kCatalogDir) + "/workspace_list.json",
                               docs + "/v1/workspace/list");
    for (const char* kind : {"computing", "datacenter", "data", "storage"}) {
      std::filesystem::create_directories(docs + "/v1/" + kind);
      for (const auto& entry :
           std::filesystem::directory_iterator(std::string(kCatalogDir) + "/" + kind)) {
        std::filesystem::copy_file(entry.path(),
                                   docs + "/v1/" + kind + "/" + entry.path().stem().string());
      }
    }
    std::filesystem::create_directories(docs + "/v1/moved");
    graph::testing::WriteFile(docs + "/v1/moved/index.html", "moved here");
    const Status s =
        testing::Http2Server::Start(docs, certificates_->cert_file, certificates_->key_file, &h2_);
    ASSERT_TRUE(s.ok()) << s.message();
    // nghttpd answers a directory with a 301 to the same path and a slash.
    server_->SetRule("/v1/moved", Redirect(server_->BaseUrl() + "v1/moved/", 301));
    server_->SetRule("/v1/moved/", Answer(200, "moved here"));
  }

  HttpEnvironment Trusting() const { return {{"SSL_CERT_FILE", certificates_->ca_file}}; }

  testing::TempDir htdocs_;
  std::unique_ptr<testing::Http2Server> h2_;
};

TEST_F(HttpQueryHttp2Test, NegotiatesHttp2AndReadsWhatHttp1Reads) {
  static const struct {
    const char* path;
    int redirects;
  } kCases[] = {
      {"v1/workspace/list", 0},
      {"v1/computing/6153a0c1e4b0a7d2f1c3e901", 0},
      {"v1/datacenter/6153a0c1e4b0a7d2f1c3ea01", 0},
      {"v1/data/6153a0c1e4b0a7d2f1c3eb01", 0},
      {"v1/storage/6153a0c1e4b0a7d2f1c3ec01", 0},
      {"v1/moved", 1},
  };
  HttpQuery h2;
  h2.Init(h2_->BaseUrl(), Trusting());
  HttpQuery h1;
  h1.Init(server_->BaseUrl(), Trusting());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    std::string body2;
    Outcome outcome2;
    const Status s2 = h2.Get(c.path, &body2, kMaxBodyBytes, &outcome2);
    ASSERT_TRUE(s2.ok()) << s2.message();
    std::string body1;
    Outcome outcome1;
    const Status s1 = h1.Get(c.path, &body1, kMaxBodyBytes, &outcome1);
    ASSERT_TRUE(s1.ok()) << s1.message();
    EXPECT_EQ(outcome2.version, HttpVersion::k2);
    EXPECT_EQ(outcome1.version, HttpVersion::k1_1);
    EXPECT_EQ(body2, body1);
    EXPECT_FALSE(body2.empty());
    EXPECT_EQ(outcome2.status, 200);
    EXPECT_EQ(outcome2.redirects, c.redirects);
    EXPECT_EQ(outcome1.redirects, c.redirects);
  }
}

TEST_F(HttpQueryHttp2Test, SendsItsHeadersAndCookiesOverHttp2) {
  HttpQuery query;
  query.Init(h2_->BaseUrl(), Trusting());
  Url base;
  ASSERT_TRUE(ParseUrl(h2_->BaseUrl(), &base).ok());
  query.jar->SetCookies(base, {"session=abc; Path=/", "theme=dark; Path=/v1"});
  std::string body;
  Outcome outcome;
  const Status s = query.Get("v1/moved", &body, kMaxBodyBytes, &outcome);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(outcome.version, HttpVersion::k2);
  EXPECT_EQ(body, "moved here");
  const std::string authority = "127.0.0.1:" + std::to_string(h2_->port());
  EXPECT_EQ(h2_->RequestLog(2),
            ":method: GET\n:path: /v1/moved\n:scheme: https\n:authority: " + authority +
                "\nuser-agent: plek-scheduler/" PLEK_VERSION
                "\naccept-encoding: gzip\ncookie: theme=dark; session=abc\n\n"
                ":method: GET\n:path: /v1/moved/\n:scheme: https\n:authority: " +
                authority +
                "\nuser-agent: plek-scheduler/" PLEK_VERSION
                "\naccept-encoding: gzip\ncookie: theme=dark; session=abc\nreferer: " +
                h2_->BaseUrl() + "v1/moved\n\n");
  EXPECT_EQ(query.Cookies,
            (std::map<std::string, std::string>{{"session", "abc"}, {"theme", "dark"}}));
}

// The whole load of the sample workflow, as the service does it, over each protocol.
TEST_F(HttpQueryHttp2Test, LoadsTheSampleWorkflowAsOverHttp1) {
  testing::ScopedEnv env({{"SSL_CERT_FILE", certificates_->ca_file}});
  auto load = [](const std::string& base) {
    graph::testing::ScopedTempDir wd;
    graph::testing::ScopedChdir in(wd.path());
    graph::Graph g;
    graph::WorkspaceList list;
    const Status listed = g.GetGraphList(base, &list);
    EXPECT_TRUE(listed.ok()) << listed.message();
    (void)g.LoadFrom(list["test-alpr"]);
    std::string printed;
    for (const auto& r : g.Computings) printed += json::Encode(r) + "\n";
    for (const auto& r : g.Datacenters) printed += json::Encode(r) + "\n";
    for (const auto& r : g.Datas) printed += json::Encode(r) + "\n";
    for (const auto& r : g.Storages) printed += json::Encode(r) + "\n";
    printed += std::to_string(g.Links ? g.Links->size() : 0) + " links\n";
    return printed;
  };
  const std::string over_h2 = load(h2_->BaseUrl());
  const std::string over_h1 = load(server_->BaseUrl());
  EXPECT_EQ(over_h2, over_h1);
  EXPECT_THAT(over_h1, HasSubstr("\"ID\":\"ocr\""));
  EXPECT_EQ(std::count(over_h1.begin(), over_h1.end(), '\n'), 6);
}

// Each hop passes every bound of its own; the whole request has one more, redirects included.
TEST_F(HttpQueryTest, BoundsTheWholeRequest) {
  Rule slow_hop = catalog::Redirect("/v1/slow");
  slow_hop.delay = std::chrono::milliseconds(150);
  server_->SetRule("/v1/slow", slow_hop);
  testing::ScriptedServer drip([](int fd, const std::atomic<bool>& stopping) {
    if (!testing::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    // For three seconds, then it hangs up: past the bound, not for ever.
    for (int i = 0; i < 150 && !stopping && testing::SendAll(fd, "x"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ASSERT_NE(drip.port(), 0);
  static const struct {
    const char* name;
    bool record;  // Through the record's bound, else the list's.
    bool dripping;
  } kCases[] = {
      {"redirects that each answer in time, the list's bound", false, false},
      {"redirects that each answer in time, a record's bound", true, false},
      {"a body dripped fast enough for the other bounds", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The other bound is far off, so only the one meant can end the request.
    HttpQuery query(Limits{.list_request = std::chrono::milliseconds(c.record ? 60000 : 500),
                           .record_request = std::chrono::milliseconds(c.record ? 500 : 60000)});
    query.Init(c.dripping ? drip.BaseUrl() : server_->BaseUrl(), HttpEnvironment());
    std::string body;
    Outcome outcome;
    const Status s = c.record ? query.Get("v1/slow", &body, kMaxRecordBodyBytes, &outcome,
                                          query.limits().record_request)
                              : query.Get("v1/slow", &body, kMaxBodyBytes, &outcome);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("request not done within 500 ms, redirects included"));
    EXPECT_EQ(body, "");
    if (!c.dripping) {
      EXPECT_GE(outcome.redirects, 2);
    }
  }
}

// A keep-alive server of raw answers by path: "/first" an answer with headers, "/after" a plain
// one, anything else `answer`. With `keep_alive` false each connection serves one request.
std::unique_ptr<testing::ScriptedServer> RawAnswers(std::string answer, bool keep_alive) {
  return std::make_unique<testing::ScriptedServer>(testing::ScriptedServer::KeepAlive{
      [answer = std::move(answer), keep_alive](int fd, std::string_view head,
                                               const std::atomic<bool>&) {
        const std::string close = keep_alive ? "" : "Connection: close\r\n";
        std::string text = answer;
        if (head.starts_with("GET /first ")) {
          text = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-One: 1\r\nX-Two: 2\r\n" + close +
                 "Content-Length: 5\r\n\r\nfirst";
        } else if (head.starts_with("GET /after ")) {
          text = "HTTP/1.1 200 OK\r\n" + close + "Content-Length: 5\r\n\r\nafter";
        }
        return testing::SendAll(fd, text) && keep_alive;
      }});
}

// libcurl 7.88 unfolds a folded line that no field of its own answer stands before onto the last
// header of the handle's previous transfer, which is freed by then.
TEST(HttpQueryFoldedHeadTest, AFoldedFirstFieldLineFailsThatAnswerAlone) {
  static const struct {
    const char* name;
    const char* answer;
    const char* error;  // In the failure.
  } kCases[] = {
      {"a tab", "HTTP/1.1 200 OK\r\n\tX-Folded: yes\r\nContent-Length: 17\r\n\r\n",
       kFoldedFirstLineText},
      {"a space", "HTTP/1.1 200 OK\r\n X-Folded: yes\r\nContent-Length: 17\r\n\r\n",
       kFoldedFirstLineText},
      // libcurl refuses that one in its own words.
      {"a folded empty line", "HTTP/1.1 200 OK\r\n \r\nContent-Length: 17\r\n\r\n",
       "Header without colon"},
      {"before other fields",
       "HTTP/1.1 200 OK\r\n\tX-Folded: yes\r\nSet-Cookie: f=1\r\nLocation: /first\r\n"
       "Content-Length: 17\r\n\r\n",
       kFoldedFirstLineText},
      {"after an interim head with a field",
       "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
       "HTTP/1.1 200 OK\r\n\tX-Folded: yes\r\nContent-Length: 17\r\n\r\n",
       kFoldedFirstLineText},
      {"after an empty interim head",
       "HTTP/1.1 100 Continue\r\n\r\n"
       "HTTP/1.1 200 OK\r\n\tX-Folded: yes\r\nContent-Length: 17\r\n\r\n",
       kFoldedFirstLineText},
  };
  for (const bool keep_alive : {true, false}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (keep_alive ? ", same connection" : ", new connection"));
      const auto server = RawAnswers(std::string(c.answer) + "{\"folded\": true}\n", keep_alive);
      ASSERT_NE(server->port(), 0);
      HttpQuery query;
      query.Init(server->BaseUrl(), HttpEnvironment());
      std::string body;
      Status s = query.Get("first", &body);
      ASSERT_TRUE(s.ok()) << s.message();
      body = "left over";
      s = query.Get("folded", &body);
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr(c.error));
      EXPECT_EQ(body, "");
      EXPECT_EQ(query.Cookies, (std::map<std::string, std::string>{{"a", "1"}}));
      // The next request is answered, on a connection of its own.
      s = query.Get("after", &body);
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(body, "after");
      EXPECT_EQ(server->connections(), keep_alive ? 2 : 3);
    }
  }
}

// A folded line after a field continues it, and a line of white space alone is one too: the
// head goes on after it, as libcurl reads it.
TEST(HttpQueryFoldedHeadTest, AFoldedLineAfterAFieldContinuesIt) {
  static const struct {
    const char* name;
    const char* fields;
    bool gzip;
    const char* body;
  } kCases[] = {
      {"a folded empty Location", "Location: /after\r\n\t\r\nX-A: 1\r\n", false, "after"},
      {"a Location and a cookie after a line of white space",
       "X-A: 1\r\n \r\nLocation: /after\r\nSet-Cookie: late=1\r\n", false, "after"},
      {"an encoding after a line of white space", "X-A: 1\r\n \t \r\nContent-Encoding: gzip\r\n",
       true, "folded"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string body = c.gzip ? Gzip(c.body) : "moved";
    const auto server = RawAnswers(
        std::string(c.gzip ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 302 Found\r\n") + c.fields +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        true);
    ASSERT_NE(server->port(), 0);
    HttpQuery query;
    query.Init(server->BaseUrl(), HttpEnvironment());
    std::string got;
    ASSERT_TRUE(query.Get("first", &got).ok());
    const Status s = query.Get("folded", &got);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(got, c.body);
    EXPECT_EQ(query.Cookies.count("late"),
              std::string_view(c.fields).find("late=1") != std::string_view::npos ? 1u : 0u);
  }
}

TEST(HttpQueryLimitsTest, TheDefaultBoundsAreTheDocumentedOnes) {
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  using std::chrono::seconds;
  const Limits limits;
  static const struct {
    const char* name;
    milliseconds bound;
    milliseconds want;
  } kCases[] = {
      {"TCP connect", limits.connect, seconds(30)},
      {"TLS handshake", limits.tls_handshake, seconds(10)},
      {"silence", limits.stall, seconds(120)},
      {"low speed", limits.low_speed_time, seconds(120)},
      {"the workspace list", limits.list_request, minutes(30)},
      {"a record", limits.record_request, minutes(5)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.bound, c.want) << c.name;
  }
  EXPECT_EQ(limits.max_header_bytes, 256u * 1024);
}

// A relay to `backend` that holds each connection's bytes for `hold` first: a TLS handshake that
// takes that long once the TCP connection stands.
class SlowHandshakeRelay {
 public:
  SlowHandshakeRelay(int backend, std::chrono::milliseconds hold)
      : socket_(testing::BindLoopback(/*listen=*/true)),
        thread_([this, backend, hold] { Relay(backend, hold); }) {}
  ~SlowHandshakeRelay() {
    stopping_ = true;
    thread_.join();
  }
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(socket_.port) + "/"; }

 private:
  void Relay(int backend, std::chrono::milliseconds hold) {
    pollfd accept_poll{socket_.fd.get(), POLLIN, 0};
    while (!stopping_ && ::poll(&accept_poll, 1, 100) <= 0) {
    }
    if (stopping_) return;
    File client(::accept4(socket_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::this_thread::sleep_for(hold);
    File server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(backend));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!client.is_open() ||
        ::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return;
    }
    pollfd both[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
    char buffer[16384];
    while (!stopping_) {
      if (::poll(both, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((both[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0 || !testing::SendAll(both[1 - i].fd, std::string_view(buffer, n))) return;
      }
    }
  }

  testing::LoopbackSocket socket_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// libcurl bounds connecting as a whole: its bound must leave our handshake bound its time.
TEST_F(HttpQueryTlsTest, AHandshakeWithinItsBoundPassesTheConnectBound) {
  testing::ScopedEnv env;
  env.Set("SSL_CERT_FILE", certificates_->ca_file);
  SlowHandshakeRelay relay(server_->port(), std::chrono::milliseconds(700));
  HttpQuery query(Limits{.connect = std::chrono::milliseconds(300),
                         .tls_handshake = std::chrono::milliseconds(3000)});
  query.Init(relay.BaseUrl());
  std::string body;
  const Status s = query.Get("v1/workspace/list", &body);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(body, ExampleWorkspaceList());
}

TEST(HttpQueryHandshakeTest, BoundsTheTlsHandshake) {
  testing::SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  HttpQuery query(Limits{.tls_handshake = std::chrono::milliseconds(300)});
  query.Init("https://127.0.0.1:" + std::to_string(silent.port()) + "/");
  std::string body;
  const Status s = query.Get("v1/workspace/list", &body);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("TLS handshake not done within 300 ms"));
}

}  // namespace
}  // namespace plek::http
