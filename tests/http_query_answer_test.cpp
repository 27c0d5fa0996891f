// How the query client reads an answer's head and body: gzip, the status line, interim heads,
// folded lines, and answers that break off, from the catalog server or a server scripted byte by
// byte.
#include "http/http_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "http/answer_head.h"
#include "http/curl_bounds.h"
#include "support/http_query_fixture.h"
#include "support/scripted_server.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using catalog_server::Fault;
using catalog_server::Rule;
using plek::testing::IsOk;
using testing::Answer;
using testing::ExampleWorkspaceList;
using testing::Gzip;
using ::testing::HasSubstr;
using testing::HttpQueryTest;

// `bytes` with the byte at `at` (from the end when negative) changed.
std::string Flipped(std::string bytes, long at) {
  // A negative `at` counts back from the end: with 100 bytes, -8 gives index 92 and -1 gives 99.
  // The caller must keep `at` inside `bytes`, which therefore cannot be empty.
  const size_t i = at < 0 ? bytes.size() - static_cast<size_t>(-at) : static_cast<size_t>(at);
  // XOR with a value other than zero changes the byte whatever it held, so the damage cannot by
  // chance leave the data intact.
  bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  return bytes;
}

// A record-like text that compresses into several deflate blocks' worth of output.
std::string LongText() {
  std::string text = "{";
  // 10007 is prime and `i` stays below it, so the 4000 keys all differ, and they come in scattered
  // order: 0, 7919, 5831, 3743. Such text compresses far less than a run of one letter, which
  // leaves a stream long enough to cut in the middle.
  for (int i = 0; i < 4000; ++i)
    text += "\"k" + std::to_string(i * 7919 % 10007) + "\":" + std::to_string(i) + ",";
  // Each pair above ends in a comma, so a last member without one is needed to keep the text valid
  // JSON.
  text += "\"end\":true}";
  return text;
}

TEST_F(HttpQueryTest, DecompressesGzipAnswers) {
  const std::string text =
      std::string(R"({"name":"plate-reader","padding":")") + std::string(5000, 'z') + "\"}";
  Rule rule = Answer(200, text);
  // Here the server does the compressing. The next test sends bytes compressed beforehand instead,
  // so that it can cut and damage them.
  rule.gzip = true;
  server_->SetRule("/v1/data/z", rule);
  std::string body;
  const Status s = query_.Get("v1/data/z", &body);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(body, text);
}

// A gzip body counts only once each of its members has ended with a matching trailer. Data that
// was already decompressed before the fault showed must not reach the caller, and an encoding the
// client does not decode is an error rather than a body of raw bytes.
TEST_F(HttpQueryTest, ReadsAGzipBodyOnlyWhenItsStreamIsWhole) {
  const std::string text = LongText();
  const std::string gz = Gzip(text);
  // A gzip member ends in eight bytes, a CRC-32 and then the length, four bytes each. Dropping 8
  // removes the whole trailer and dropping 4 leaves the CRC alone; flipping -8 hits the first CRC
  // byte and -1 the last length byte. The 12 bytes kept of the second member cover its ten-byte
  // fixed header and two more, so it starts properly but never ends.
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
    catalog_server::HeaderList headers;
    if (c.encoding != nullptr) headers.emplace_back("Content-Encoding", c.encoding);
    server_->SetRule("/v1/data/z", Answer(200, c.bytes, headers));
    // The old content makes the check for an empty body mean something: a failed Get has to clear
    // the string, not merely leave it untouched.
    std::string body = "left over";
    const Status s = query_.Get("v1/data/z", &body);
    if (c.ok) {
      ASSERT_THAT(s, IsOk());
      // A null `want` in a row that succeeds stands for the whole of `text`. Rows that fail must
      // name a piece of the error, since `want` goes straight into HasSubstr.
      EXPECT_EQ(body, c.want != nullptr ? std::string(c.want) : text);
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr(c.want));
      EXPECT_EQ(body, "");
    }
  }
}

// 204 and 304 carry no body, whatever their Content-Encoding says: there is no stream to check.
TEST_F(HttpQueryTest, AnAnswerWithoutABodyHasNoGzipStreamToCheck) {
  static const struct {
    int status;
    const char* encoding;
  } kCases[] = {{204, "gzip"}, {304, "gzip"}, {304, "x-gzip"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.status) + " in " + c.encoding);
    server_->SetRule("/v1/data/none", Answer(c.status, "", {{"Content-Encoding", c.encoding}}));
    std::string body = "left over";
    Outcome outcome;
    // The same empty body under gzip fails with status 200 in the test above, so it is the status
    // that makes the difference here. `outcome` is asked for because the returned Status is OK for
    // 204 and 304 alike and does not tell which one came.
    const Status s = query_.Get("v1/data/none", &body, kMaxBodyBytes, &outcome);
    EXPECT_THAT(s, IsOk());
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(body, "");
  }
}

// A field name may itself begin with "HTTP/1.1", so its line looks like a status line from the
// front. The status must hold against that both ways: a 200 must not turn into a redirect, nor a
// 302 into a final answer. The thirty digits would overflow an integer if they were read as a
// status.
TEST_F(HttpQueryTest, TakesTheStatusFromTheFirstLineOfAHeadOnly) {
  static const struct {
    const char* name;
    int status;
    catalog_server::HeaderList extra;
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
    // The request count below must cover this row alone, as the server is shared by all rows.
    server_->ClearRequests();
    catalog_server::HeaderList headers = c.extra;
    // The rows with status 200 get a Location too. Were their odd field taken for a 302, the
    // client would follow it, and both the request count and the body would show it.
    headers.emplace_back("Location", "/v1/workspace/list");
    server_->SetRule("/odd", Answer(c.status, "own body", headers));
    std::string body;
    Outcome outcome;
    const Status s = query_.Get("odd", &body, kMaxBodyBytes, &outcome);
    ASSERT_THAT(s, IsOk());
    // A followed redirect makes two requests, "/odd" and then the workspace list; otherwise "/odd"
    // is the only one.
    EXPECT_EQ(server_->Requests().size(), c.followed ? 2u : 1u);
    EXPECT_EQ(body, c.followed ? ExampleWorkspaceList() : "own body");
    // This holds for the redirect row as well: the outcome reports the last answer's status, not
    // the 302 that led to it.
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.redirects, c.followed ? 1 : 0);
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
    // The handler uses this string by reference while the server runs. Declared before the server,
    // it is destroyed after it.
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
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(body, "final");
    EXPECT_EQ(outcome.status, 200);
    // A second request would mean that the Location of an interim head had been followed.
    EXPECT_EQ(server.requests(), 1);
    // Comparing the whole map also shows that the cookie set by the 103 head was dropped.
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
    // An empty `want` is not a null one: the 204 row must succeed with an empty body, while the
    // 200 row with gzip and no bytes must fail.
    if (c.want != nullptr) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, c.want);
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_EQ(body, "");
      // One of the cut heads had already sent a whole Set-Cookie line. Cookies are kept only from
      // a head that reached its blank line.
      EXPECT_TRUE(query.Cookies.empty());
    }
  }
}

// These failures come after the request went out, at three depths: in decoding, partway through
// the body, and before any answer. Each error must still name the request it belongs to.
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
    // In the cut row some of the ten bytes do arrive, and they must not be passed on as if they
    // were the body.
    EXPECT_EQ(body, "");
  }
}

// A keep-alive server of raw answers by path: "/first" an answer with headers, "/after" a plain
// one, anything else `answer`. With `keep_alive` false each connection serves one request.
std::unique_ptr<testing::ScriptedServer> RawAnswers(std::string answer, bool keep_alive) {
  // The handler owns its copies of `answer` and `keep_alive`, because the server outlives this
  // call.
  return std::make_unique<testing::ScriptedServer>(testing::ScriptedServer::KeepAlive{
      [answer = std::move(answer), keep_alive](int fd, std::string_view head,
                                               const std::atomic<bool>&) {
        const std::string close = keep_alive ? "" : "Connection: close\r\n";
        std::string text = answer;
        // The space after the path makes the match exact: "/first" is meant, not a longer path
        // that begins with it.
        if (head.starts_with("GET /first ")) {
          // The fields matter: they give the handle a previous transfer with headers, the state in
          // which a folded line in the next answer has something stale to attach to.
          text = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-One: 1\r\nX-Two: 2\r\n" + close +
                 "Content-Length: 5\r\n\r\nfirst";
        } else if (head.starts_with("GET /after ")) {
          text = "HTTP/1.1 200 OK\r\n" + close + "Content-Length: 5\r\n\r\nafter";
        }
        // The result tells the server whether to go on with this connection, so a failed send ends
        // it as well. `answer` carries no Connection field of its own; with `keep_alive` false it
        // is this result that ends its connection.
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
  // The stale header belongs to the handle, not to the connection, so both ways of reaching the
  // second answer are tried.
  for (const bool keep_alive : {true, false}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (keep_alive ? ", same connection" : ", new connection"));
      // The body is 17 bytes with its newline, as each row's Content-Length says, so the folded
      // line is the only thing wrong with the answer.
      const auto server = RawAnswers(std::string(c.answer) + "{\"folded\": true}\n", keep_alive);
      ASSERT_NE(server->port(), 0);
      HttpQuery query;
      query.Init(server->BaseUrl(), HttpEnvironment());
      std::string body;
      Status s = query.Get("first", &body);
      ASSERT_THAT(s, IsOk());
      // The first Get left "first" here; a marker of its own shows that the failing Get clears the
      // string.
      body = "left over";
      s = query.Get("folded", &body);
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr(c.error));
      EXPECT_EQ(body, "");
      // Only the cookie from "/first" remains. The f=1 in one row belongs to the refused head and
      // must not be stored.
      EXPECT_EQ(query.Cookies, (std::map<std::string, std::string>{{"a", "1"}}));
      // The next request is answered, on a connection of its own.
      s = query.Get("after", &body);
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, "after");
      // On keep-alive the first two requests share a connection, and the failure costs it, so
      // "/after" opens the second. Without keep-alive the three requests take three.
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
    // "moved" is the redirect's own body and must never be the result; the gzip row sends its
    // expected text compressed.
    const std::string body = c.gzip ? Gzip(c.body) : "moved";
    const auto server = RawAnswers(
        std::string(c.gzip ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 302 Found\r\n") + c.fields +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        true);
    ASSERT_NE(server->port(), 0);
    HttpQuery query;
    query.Init(server->BaseUrl(), HttpEnvironment());
    std::string got;
    // This request comes first so that the handle holds headers of an earlier transfer when the
    // folded line arrives.
    ASSERT_TRUE(query.Get("first", &got).ok());
    const Status s = query.Get("folded", &got);
    ASSERT_THAT(s, IsOk());
    // Were the line of white space taken for the end of the head, the fields after it would be
    // lost: the redirect would not be followed, or the gzip bytes would come back undecoded.
    EXPECT_EQ(got, c.body);
    // The map also holds a=1 from "/first", so the cookie is looked up by name instead of
    // comparing the whole map.
    EXPECT_EQ(query.Cookies.count("late"),
              std::string_view(c.fields).find("late=1") != std::string_view::npos ? 1u : 0u);
  }
}

// A first field line longer than libcurl's write piece reaches the write callback in pieces; a
// piece that starts with white space inside that line is no folded line.
TEST(HttpQueryFoldedHeadTest, ALongFirstFieldCutIntoPiecesIsNoFoldedLine) {
  constexpr size_t kPiece = kCurlWritePieceBytes;
  // A field line of `size` bytes, its end included, with `blank` at each offset of `blanks`.
  const auto field = [](size_t size, char blank, std::initializer_list<size_t> blanks) {
    // The name with its colon and space takes 8 bytes and the line end 2, hence `size` - 10 for
    // the value. Blanks must lie from offset 8 up to `size` - 3 to stay inside the value.
    std::string line = "X-Long: " + std::string(size - 10, 'v') + "\r\n";
    for (const size_t at : blanks) line[at] = blank;
    return line;
  };
  // Offsets count from 0, so the first piece ends at kPiece - 1 and the second starts at kPiece.
  // In the last row the second piece is just a space, CR and LF, which on its own looks exactly
  // like a folded empty line.
  static const struct {
    const char* name;
    std::string line;
  } kCases[] = {
      {"a space at the first piece's end", field(kPiece + 100, ' ', {kPiece - 1})},
      {"a space starting the second piece", field(kPiece + 100, ' ', {kPiece})},
      {"a tab starting the second piece", field(kPiece + 100, '\t', {kPiece})},
      {"blanks starting the second and third pieces",
       field(3 * kPiece + 100, ' ', {kPiece, 2 * kPiece})},
      {"a space starting a last piece of one byte and its line end",
       field(kPiece + 3, ' ', {kPiece})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server([&](int fd, const std::atomic<bool>&) {
      (void)testing::SendAll(fd, "HTTP/1.1 200 OK\r\n" + c.line +
                                     "Set-Cookie: after=1\r\nContent-Length: 5\r\n\r\nhello");
    });
    ASSERT_NE(server.port(), 0);
    HttpQuery query;
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    const Status s = query.Get("long", &body);
    EXPECT_THAT(s, IsOk());
    EXPECT_EQ(body, "hello");
    // The cookie follows the long line, so finding it shows that the client knew where that line
    // ended and read the next one as a new field.
    EXPECT_EQ(query.Cookies, (std::map<std::string, std::string>{{"after", "1"}}));
  }
}

}  // namespace
}  // namespace plek::http
