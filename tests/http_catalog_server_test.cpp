// The project's catalog server, which the client tests, the end-to-end tests and the demo stand
// on: which file answers a path (ids are user input choosing a path), keep-alive, the request log,
// the command line, and the program itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog_server/catalog_files.h"
#include "catalog_server/catalog_server.h"
#include "catalog_server/connection_sockets.h"
#include "catalog_server/request_head.h"
#include "catalog_server/server_flags.h"
#include "http/http_query.h"
#include "support/catalog_test_server.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace plek::catalog_server {
namespace {

using plek::testing::IsOk;
using ::testing::HasSubstr;

// Tests a small HTTP server from its parts up to the finished program. Path mapping, the document
// cache, request-head parsing and flag parsing are called directly; a server started inside the
// test process is driven through HttpQuery or raw sockets; the built executable runs as a child
// process. In-process servers record what they receive, so a test can compare the bytes on the
// wire with Requests(). Tests about closing lean on RawConnection's receive bound: "<timeout>" in
// the text read means that no orderly end of the stream arrived.
constexpr char kCatalogDir[] = PLEK_SOURCE_DIR "/examples/catalog";

// "D" stands in for the catalog directory and no files are created, so the mapping has to work
// from the path's text alone. An id is decoded before it is judged: "a%20b" becomes "a b.json",
// while "..%2F..%2Fetc%2Fpasswd" is refused because its decoded form has slashes. Broken escapes
// such as "%zz" and "%4" and a decoded zero byte are refused too.
TEST(CatalogFilesTest, MapsPathsToFilesInsideTheCatalog) {
  static const struct {
    const char* path;
    const char* want;  // nullptr: no catalog document.
  } kCases[] = {
      {"/v1/workspace/list", "D/workspace_list.json"},
      {"/v1/computing/6153a0c1", "D/computing/6153a0c1.json"},
      {"/v1/datacenter/dc-1", "D/datacenter/dc-1.json"},
      {"/v1/data/a%20b", "D/data/a b.json"},
      {"/v1/storage/%41%62", "D/storage/Ab.json"},
      {"/v1/storage/..%2F..%2Fetc%2Fpasswd", nullptr},
      {"/v1/storage/%2e%2e", nullptr},
      {"/v1/storage/..", nullptr},
      {"/v1/storage/.", nullptr},
      {"/v1/computing/a%00b", nullptr},
      {"/v1/computing/a/b", nullptr},
      {"/v1/computing/", nullptr},
      {"/v1/computing/%zz", nullptr},
      {"/v1/computing/%4", nullptr},
      {"/v1/computingx/a", nullptr},
      {"/v1/workflow/a", nullptr},
      {"/v1/workspace/list/", nullptr},
      {"/v2/workspace/list", nullptr},
      {"//v1/workspace/list", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> file = CatalogFileFor("D", c.path);
    if (c.want == nullptr) {
      // The message is evaluated only when the check fails, which is when the optional holds a
      // value, so the dereference is valid there.
      EXPECT_FALSE(file.has_value()) << *file;
    } else {
      // Compares the optional itself, so an empty result is a plain mismatch and is not
      // dereferenced.
      EXPECT_EQ(file, c.want);
    }
  }
}

// "%62ig" and "big" name one file and must share one copy of it; "%2541" names "%41.json", not
// "A.json" (an id is decoded once).
TEST(CatalogCacheTest, KeepsOneCopyPerFileWhateverTheSpelling) {
  testing::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("data").c_str(), 0755), 0);
  std::ofstream(dir.File("data/big.json")) << "big";
  std::ofstream(dir.File("data/A.json")) << "A";
  std::ofstream(dir.File("data/%41.json")) << "percent";
  static const struct {
    const char* path;
    const char* want;
  } kCases[] = {
      {"/v1/data/big", "big"},   {"/v1/data/%62ig", "big"},     {"/v1/data/%62%69%67", "big"},
      {"/v1/data/bi%67", "big"}, {"/v1/data/%2541", "percent"}, {"/v1/data/%41", "A"},
      {"/v1/data/A", "A"},       {"/v1/data/%62ig", "big"},
  };
  CatalogCache cache(dir.path());
  // Holds the first "big" document for the whole loop. While it is alive no other copy can take
  // its address, so equal pointers below prove that the copy is shared.
  std::shared_ptr<const std::string> big;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::shared_ptr<const std::string> document = cache.Find(c.path);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(*document, c.want);
    if (*document != "big") continue;
    if (big == nullptr) big = document;
    EXPECT_EQ(document, big);  // The same copy, not an equal one.
  }
  // The eight lookups name three files: big five times, A twice and %41 once. An entry per
  // spelling would give seven.
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.Find("/v1/data/%zz"), nullptr);
  EXPECT_EQ(cache.Find("/v1/data/missing"), nullptr);
  // Neither the malformed path nor the missing file may leave an entry behind, or requests for
  // names that do not exist would make the cache grow.
  EXPECT_EQ(cache.size(), 3u);
}

// Each row is text as it could stand in a receive buffer: a whole head with more after it, a head
// still arriving, or one that can't be accepted. kIncomplete asks for more bytes and kBad is
// final, so mixing them up would either refuse a slow client or wait on a broken one.
TEST(RequestHeadTest, ParsesWhatArrived) {
  static const struct {
    const char* name;
    const char* data;
    HeadParse want;
    const char* target;
    const char* rest;  // For kDone: what follows the head.
    bool keep_alive;
    std::uint64_t content_length;
  } kCases[] = {
      {"HTTP/1.1 keeps alive", "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b", HeadParse::kDone, "/a",
       "GET /b", true, 0},
      {"bare LF lines", "GET /a HTTP/1.1\nHost: x\n\nX", HeadParse::kDone, "/a", "X", true, 0},
      {"blank lines before the request line", "\r\n\r\nGET /a HTTP/1.1\r\n\r\n", HeadParse::kDone,
       "/a", "", true, 0},
      {"close asked", "GET /a HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n", HeadParse::kDone,
       "/a", "", false, 0},
      {"HTTP/1.0 closes", "GET /a HTTP/1.0\r\n\r\n", HeadParse::kDone, "/a", "", false, 0},
      {"HTTP/1.0 asking keep-alive", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       HeadParse::kDone, "/a", "", true, 0},
      {"a body length", "POST /a HTTP/1.1\r\ncontent-length:  12 \r\n\r\nbody", HeadParse::kDone,
       "/a", "body", true, 12},
      {"absolute form", "GET http://h.invalid/v1/x?q=1 HTTP/1.1\r\n\r\n", HeadParse::kDone,
       "http://h.invalid/v1/x?q=1", "", true, 0},
      {"no blank line yet", "GET /a HTTP/1.1\r\nHost: x\r\n", HeadParse::kIncomplete, "", "", false,
       0},
      {"request line cut", "GET /a HTT", HeadParse::kIncomplete, "", "", false, 0},
      {"not HTTP", "HELLO\r\n\r\n", HeadParse::kBad, "", "", false, 0},
      {"unknown version", "GET /a HTTP/2.0\r\n\r\n", HeadParse::kBad, "", "", false, 0},
      {"space in the target", "GET /a b HTTP/1.1\r\n\r\n", HeadParse::kBad, "", "", false, 0},
      {"header without colon", "GET /a HTTP/1.1\r\nHost x\r\n\r\n", HeadParse::kBad, "", "", false,
       0},
      {"two lengths", "GET /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       HeadParse::kBad, "", "", false, 0},
      {"length not a number", "GET /a HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", HeadParse::kBad, "",
       "", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RequestHead head;
    size_t consumed = 0;
    ASSERT_EQ(ParseRequestHead(c.data, &head, &consumed), c.want);
    // For kIncomplete and kBad only the outcome counts; the remaining columns of those rows are
    // fillers.
    if (c.want != HeadParse::kDone) continue;
    EXPECT_EQ(head.target, c.target);
    // consumed counts from the start of the data and includes blank lines before the request line.
    // In the bare LF row the lines take 16, 8 and 1 bytes, so consumed is 25 and "X" is left. A
    // wrong count would make the next pipelined request start at the wrong byte.
    EXPECT_EQ(std::string_view(c.data).substr(consumed), c.rest);
    // The version sets the default, true for HTTP/1.1 and false for HTTP/1.0, and the Connection
    // header can change it. In "keep-alive, Close" the close wins, whatever its case and place in
    // the list.
    EXPECT_EQ(head.keep_alive, c.keep_alive);
    // The header's name is matched without regard to case and the blanks around the number are
    // dropped, so "content-length:  12 " gives 12. Without the header the length is 0.
    EXPECT_EQ(head.content_length, c.content_length);
  }
  // A separate check for the method and headers, which the table leaves out. Headers keep their
  // order and the case of their names; a value loses the blanks around it but keeps those inside,
  // so "B:  two words " becomes "two words".
  RequestHead head;
  size_t consumed = 0;
  ASSERT_EQ(ParseRequestHead("GET /a HTTP/1.1\r\nB:  two words \r\nA:1\r\n\r\n", &head, &consumed),
            HeadParse::kDone);
  EXPECT_EQ(head.method, "GET");
  EXPECT_EQ(head.headers,
            (std::vector<std::pair<std::string, std::string>>{{"B", "two words"}, {"A", "1"}}));
}

// A raw connection to the server, for what a library client would hide: pipelining, bodies the
// server must skip, broken requests, where the connection ends.
class RawConnection {
 public:
  // Connects to the loopback address of the chosen family. A failed connect is only noted in
  // connected_, so that a test can expect it, as the IPv6 test does.
  explicit RawConnection(int port, bool ipv6 = false) {
    // Close-on-exec keeps the socket out of programs started by this process; an inherited copy
    // would hold the connection open after the destructor closed this one.
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A bound so that a server that never answers fails the test instead of hanging it.
    const timeval bound{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    // Large enough and suitably aligned for either address family. Zeroing it also gives the
    // fields not set below, such as the IPv6 scope, a defined value.
    sockaddr_storage address{};
    socklen_t size = 0;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      a->sin6_addr = in6addr_loopback;
      size = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof *a;
    }
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0;
  }
  // The object owns the socket, so a descriptor taken from fd() is good only while the object
  // lives.
  ~RawConnection() { ::close(fd_); }

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // True only when the kernel took the whole text in one call; an empty text counts as sent.
  // MSG_NOSIGNAL makes writing to a closed connection return an error instead of raising SIGPIPE,
  // which would end the test program. ClosedWhileDripping relies on that error.
  bool Send(const std::string& data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Everything until the server closes; "<timeout>" appended when it did not close in time.
  std::string ReadToEnd() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return out;
      // Every receive error ends here, a reset as well as the expired bound. What had arrived
      // before it is kept, so a failed check can show it.
      if (n < 0) return out + "<timeout>";
      out.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The status codes of the answers in `wire`, in order.
std::vector<int> StatusCodes(const std::string& wire) {
  std::vector<int> codes;
  // Looks for the start of a status line anywhere in the text, without parsing lengths. A body
  // containing "HTTP/1.1 " would be counted as an answer, so the documents requested through this
  // helper must not contain it.
  for (size_t at = wire.find("HTTP/1.1 "); at != std::string::npos;
       at = wire.find("HTTP/1.1 ", at + 1)) {
    // 9 is the length of "HTTP/1.1 ", which puts atoi on the code; it stops at the blank after it,
    // so "HTTP/1.1 404 Not Found" gives 404.
    codes.push_back(std::atoi(wire.c_str() + at + 9));
  }
  return codes;
}

// Each case goes out in a single send, so the server has to find the end of every request by
// itself. In the first row the 11 bytes "hello world" must be skipped although the POST is
// answered with 405; otherwise they would run into the next request line and the 404 would not
// follow.
TEST(CatalogServerTest, AnswersEachRequestOfAConnectionInTurn) {
  static const struct {
    const char* name;
    std::string sent;
    std::vector<int> codes;            // Then the server closes.
    std::vector<std::string> methods;  // Recorded.
  } kCases[] = {
      {"pipelined, a body skipped, the last asking to close",
       "GET /v1/workspace/list HTTP/1.1\r\nHost: x\r\n\r\n"
       "POST /v1/workspace/list HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world"
       "GET /missing HTTP/1.1\r\nConnection: close\r\n\r\n",
       {200, 405, 404},
       {"GET", "POST", "GET"}},
      {"HTTP/1.0 ends after one answer",
       "GET /v1/workspace/list HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\n\r\n",
       {200},
       {"GET"}},
      {"a broken request line",
       "GET /v1/workspace/list HTTP/1.1\r\n\r\nHELLO\r\n\r\n",
       {200, 400},
       {"GET"}},
      {"a head without end", "GET /x HTTP/1.1\r\nX: " + std::string(70000, 'a'), {431}, {}},
  };
  auto server = testing::StartCatalogServer({.data_dir = kCatalogDir});
  ASSERT_NE(server, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // All cases share one server, and its record grows across connections. Without clearing it, a
    // case would also see the methods of the cases before it.
    server->ClearRequests();
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.Send(c.sent));
    const std::string wire = connection.ReadToEnd();
    EXPECT_EQ(StatusCodes(wire), c.codes) << wire;
    EXPECT_THAT(wire, ::testing::Not(HasSubstr("<timeout>")));
    std::vector<std::string> methods;
    for (const RecordedRequest& r : server->Requests()) methods.push_back(r.method);
    // A request whose head is refused is answered but not recorded: the broken request line gives
    // the codes 200 and 400 but one method, and the endless head gives 431 and none.
    EXPECT_EQ(methods, c.methods);
  }
}

TEST(CatalogServerTest, StopEndsAKeptAliveConnection) {
  auto server = testing::StartCatalogServer({.data_dir = kCatalogDir});
  ASSERT_NE(server, nullptr);
  RawConnection connection(server->port());
  ASSERT_TRUE(connection.connected());
  // HTTP/1.1 without "Connection: close" leaves the connection open after the answer, so the
  // request itself gives the server no reason to end it.
  ASSERT_TRUE(connection.Send("GET /v1/workspace/list HTTP/1.1\r\n\r\n"));
  while (server->Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A recorded request does not prove that its answer has been sent, so the 200 expected below
  // also asks Stop() to let an answer in progress out.
  server->Stop();
  // The answer, then the end of the stream: not the receive bound of a connection left open.
  const std::string wire = connection.ReadToEnd();
  EXPECT_EQ(StatusCodes(wire), std::vector<int>{200});
  EXPECT_THAT(wire, ::testing::Not(HasSubstr("<timeout>")));
}

TEST(CatalogServerTest, ReadsEachFileOnceAndLooksAgainForAMissingOne) {
  testing::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("data").c_str(), 0755), 0);
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // file is complete before the next request asks for it.
  const auto write = [&](const std::string& text) {
    std::ofstream(dir.File("data/d1.json"), std::ios::trunc) << text;
  };
  auto server = testing::StartCatalogServer({.data_dir = dir.path()});
  ASSERT_NE(server, nullptr);
  http::HttpQuery query;
  query.Init(server->BaseUrl());
  std::string body;
  ASSERT_TRUE(query.Get("v1/data/d1", &body).ok());
  // Get reports ok for this answer as well, so only the body tells a missing document from a found
  // one.
  EXPECT_EQ(body, R"({"error":"not found","path":"/v1/data/d1"})");
  // The same path was just answered as missing. Finding the file now shows that a miss is not
  // remembered, while the rewrite further down shows that a document once found is.
  write(R"({"name":"first"})");
  ASSERT_TRUE(query.Get("v1/data/d1", &body).ok());
  EXPECT_EQ(body, R"({"name":"first"})");
  write(R"({"name":"second"})");
  ASSERT_TRUE(query.Get("v1/data/d1", &body).ok());
  EXPECT_EQ(body, R"({"name":"first"})");  // Served from memory.
}

TEST(CatalogServerTest, ListensOnIpv6LoopbackWhenAsked) {
  for (const bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "with [::1]" : "127.0.0.1 only");
    auto server = testing::StartCatalogServer({.data_dir = kCatalogDir, .ipv6 = ipv6});
    ASSERT_NE(server, nullptr);
    RawConnection v6(server->port(), /*ipv6=*/true);
    EXPECT_EQ(v6.connected(), ipv6);
    if (!ipv6) continue;
    http::HttpQuery query;
    query.Init("http://[::1]:" + std::to_string(server->port()) + "/");
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    ASSERT_THAT(s, IsOk());
    EXPECT_THAT(body, HasSubstr("Workflows"));
    EXPECT_EQ(server->Requests().at(0).Header("Host"), "[::1]:" + std::to_string(server->port()));
  }
}

TEST(CatalogServerTest, ServesTheCatalogAndAnswersTheRest) {
  auto server = testing::StartCatalogServer({.data_dir = kCatalogDir});
  ASSERT_NE(server, nullptr);
  std::string want;
  // The expected body comes from the example file itself, so the served document must match it
  // byte for byte and the example can be edited without touching this test.
  ASSERT_TRUE(
      ReadWholeFile(std::string(kCatalogDir) + "/data/6153a0c1e4b0a7d2f1c3eb01.json", &want));
  http::HttpQuery query;
  query.Init(server->BaseUrl());
  std::string body;
  ASSERT_TRUE(query.Get("v1/data/6153a0c1e4b0a7d2f1c3eb01", &body).ok());
  EXPECT_EQ(body, want);
  // Decoded, the id is "../workspace_list", which from the data directory would lead to the
  // catalog's real workspace_list.json. A mapping that let it through would therefore return that
  // document. The error repeats the path as it was sent, still encoded.
  ASSERT_TRUE(query.Get("v1/data/..%2Fworkspace_list", &body).ok());
  EXPECT_EQ(body, R"({"error":"not found","path":"/v1/data/..%2Fworkspace_list"})");
  // The quotes in the path must come back escaped, or the error body would no longer be valid
  // JSON.
  ASSERT_TRUE(query.Get("v1/data/\"quoted\"", &body).ok());
  EXPECT_EQ(body, R"({"error":"not found","path":"/v1/data/\"quoted\""})");
}

TEST(CatalogServerTest, KeepsConnectionsWithoutNagle) {
  auto server = testing::StartCatalogServer({.data_dir = kCatalogDir});
  ASSERT_NE(server, nullptr);
  http::HttpQuery query;
  query.Init(server->BaseUrl());
  std::string body;
  ASSERT_TRUE(query.Get("v1/workspace/list", &body).ok());
  // The server runs in this process, so the descriptor found here can be passed straight to
  // getsockopt. The query has to outlive the check, because its kept-alive connection is the one
  // being looked for.
  const std::vector<int> sockets = FindConnectionSockets("127.0.0.1", server->port());
  ASSERT_EQ(sockets.size(), 1u);  // The query's connection is still open.
  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  ASSERT_EQ(getsockopt(sockets[0], IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  // An enabled option may be reported as any nonzero value, so it is not compared with 1.
  EXPECT_NE(nodelay, 0);
}

TEST(CatalogServerTest, LogsEveryRequest) {
  testing::TempDir dir;
  auto server = testing::StartCatalogServer(
      {.data_dir = kCatalogDir, .set_cookies = {"s=1; Path=/"}, .log_file = dir.File("log")});
  ASSERT_NE(server, nullptr);
  http::HttpQuery query;
  query.Init(server->BaseUrl());
  std::string body;
  ASSERT_TRUE(query.Get("v1/workspace/list", &body).ok());
  ASSERT_TRUE(query.Get("v1/x?q=1", &body).ok());

  const std::vector<RecordedRequest> requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/v1/x?q=1");
  EXPECT_EQ(requests[1].path, "/v1/x");
  // The cookie set by the first answer returns with the second request. It is looked up as
  // "cookie" although the log below shows it sent as "Cookie", so the lookup has to ignore case.
  EXPECT_EQ(requests[1].Header("cookie"), "s=1");
  // Equal connection numbers show that both requests travelled over one kept-alive connection.
  EXPECT_EQ(requests[1].connection, requests[0].connection);

  std::string log;
  ASSERT_TRUE(ReadWholeFile(dir.File("log"), &log));
  // Common start of both expected log lines. The " | " added after each target marks where the
  // target ends, so a log that dropped or cut the query string would not match.
  const std::string conn = "conn=" + std::to_string(requests[0].connection) + " GET ";
  EXPECT_THAT(log, HasSubstr(conn + "/v1/workspace/list | "));
  EXPECT_THAT(log, HasSubstr(conn + "/v1/x?q=1 | "));
  EXPECT_THAT(log, HasSubstr("| Cookie: s=1"));
}

TEST(CatalogServerTest, StopReleasesAStalledAnswer) {
  auto server = testing::StartCatalogServer();
  ASSERT_NE(server, nullptr);
  // With this rule the request is received and recorded but gets no answer, so the client stays
  // blocked in Get until the server gives way.
  server->SetRule("/silent", {.fault = Fault::kStall});
  Status result;
  // Get blocks, so it needs a thread of its own while this one waits for the request and calls
  // Stop(). The thread writes result, and it is read only after join(), which orders the two.
  std::thread client([&] {
    http::HttpQuery query;
    query.Init(server->BaseUrl());
    std::string body;
    result = query.Get("silent", &body);
  });
  while (server->Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server->Stop();
  client.join();
  EXPECT_FALSE(result.ok());
}

// Sends `prefix`, then one byte of `drip` every 20 ms: true when the server closed the connection
// before the drip ran out. Closed, not half-closed: the end of the answer stream alone does not
// count, only the reset that a byte sent to a closed socket brings back.
bool ClosedWhileDripping(RawConnection& connection, const std::string& prefix,
                         const std::string& drip) {
  // A prefix that can't be sent means that the connection is already gone, which counts as closed.
  if (!prefix.empty() && !connection.Send(prefix)) return true;
  for (const char byte : drip) {
    char answer[4096];
    // Takes whatever has arrived without waiting, so that the pace is set by the sleep alone. A
    // return of 0, the end of the answer stream, is let through on purpose: the server may have
    // closed only its sending side.
    const ssize_t n = ::recv(connection.fd(), answer, sizeof answer, MSG_DONTWAIT);
    // EAGAIN and EWOULDBLOCK just mean that nothing has arrived; any other error, such as a reset,
    // means that the connection is closed.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
    // The first byte sent to a closed socket is usually still accepted by the local kernel. The
    // reset it brings back shows up in a later round, here or in the receive above.
    if (!connection.Send(std::string(1, byte))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A client that does not send a whole request in time loses its connection, whether it sends
// nothing, stops halfway or drips: a bound on each receive alone would let a drip go on for ever.
TEST(CatalogServerTest, ClosesAConnectionThatSendsNoWholeRequestInTime) {
  static const struct {
    const char* name;
    const char* sent;
    std::vector<int> codes;  // Answered before the close.
  } kCases[] = {
      {"idle from the start", "", {}},
      {"idle after an answer", "GET /v1/workspace/list HTTP/1.1\r\n\r\n", {200}},
      {"a head cut short", "GET /v1/workspace/list HTTP/1.1\r\nHost: x\r\n", {}},
      {"a body cut short", "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", {}},
  };
  // The 300 ms bound lies far below the 10 seconds RawConnection waits, so a server that closes in
  // time is clearly told from one that does not.
  auto server = testing::StartCatalogServer(
      {.data_dir = kCatalogDir, .read_timeout = std::chrono::milliseconds(300)});
  ASSERT_NE(server, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.Send(c.sent));
    const std::string wire = connection.ReadToEnd();
    EXPECT_EQ(StatusCodes(wire), c.codes) << wire;
    EXPECT_THAT(wire, ::testing::Not(HasSubstr("<timeout>")));
  }
  // These rows check only for the close and list no status codes, because ClosedWhileDripping
  // discards whatever the server answers.
  static const struct {
    const char* name;
    const char* prefix;
  } kDrips[] = {
      {"a head dripped", "GET /v1/workspace/list HTTP/1.1\r\nX: "},
      {"a body dripped", "POST /x HTTP/1.1\r\nContent-Length: 100000\r\n\r\n"},
      {"a drip after a refused request", "HELLO\r\n\r\n"},
  };
  for (const auto& c : kDrips) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());
    // 1,000 bytes at 20 ms: the drip outlasts the bound many times over.
    EXPECT_TRUE(ClosedWhileDripping(connection, c.prefix, std::string(1000, 'a')));
  }
  // A client in time is served, on a connection kept alive across answers.
  RawConnection connection(server->port());
  // The second request asks to close, so ReadToEnd returns after both answers instead of waiting
  // for the read timeout.
  ASSERT_TRUE(
      connection.Send("GET /v1/workspace/list HTTP/1.1\r\n\r\n"
                      "GET /v1/workspace/list HTTP/1.1\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(StatusCodes(connection.ReadToEnd()), (std::vector<int>{200, 200}));
}

// Idle clients do not keep the next client waiting: under the limit it is served beside them; at
// the limit the connection idle the longest is closed to make room for it, while connections with
// a request under way go on. Only when every connection is busy is the next one closed at once.
// The read timeout is far off, so a server that waited for it to free a connection fails the test
// on the client's own bound rather than passing late.
TEST(CatalogServerTest, LimitsConnectionsWithoutMakingOthersWait) {
  static const struct {
    const char* name;
    int max_connections;  // 0: the default.
    int busy;             // Connections opened first, their requests never answered.
    int idle;             // Connections opened next, each answered once and then left idle.
    bool next_served;     // The next connection: served, or closed at once.
    int evicted;          // The idle connection closed to make room for it; -1: none.
  } kCases[] = {
      {"32 idle under the default limit", 0, 0, 32, true, -1},
      {"under the limit", 3, 0, 2, true, -1},
      {"at the limit, all idle: the one idle longest makes room", 2, 0, 2, true, 0},
      {"at the limit, one busy: the idle one makes room", 2, 1, 1, true, 0},
      {"at the limit, none idle", 2, 2, 0, false, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CatalogServerOptions options{.data_dir = kCatalogDir, .read_timeout = std::chrono::hours(1)};
    if (c.max_connections != 0) options.max_connections = c.max_connections;
    auto server = testing::StartCatalogServer(options);
    ASSERT_NE(server, nullptr);
    server->SetRule("/v1/stall", {.fault = catalog_server::Fault::kStall});
    std::vector<std::unique_ptr<RawConnection>> busy;
    for (int i = 0; i < c.busy; ++i) {
      busy.push_back(std::make_unique<RawConnection>(server->port()));
      ASSERT_TRUE(busy.back()->connected());
      ASSERT_TRUE(busy.back()->Send("GET /v1/stall HTTP/1.1\r\n\r\n"));
    }
    // The server has read them: each request is in its log.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server->Requests().size() < busy.size() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(server->Requests().size(), busy.size());
    // Each idle one is opened, answered and back to waiting before the next one opens: that
    // proves it was accepted first and orders them by how long they have been idle. A client reads
    // an answer before the server's thread counts its connection idle again, so the count is
    // waited for.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < c.idle; ++i) {
      auto& connection = idle.emplace_back(std::make_unique<RawConnection>(server->port()));
      ASSERT_TRUE(connection->connected());
      ASSERT_TRUE(connection->Send("GET /v1/workspace/list HTTP/1.1\r\n\r\n"));
      std::string wire;
      char buffer[8192];
      while (wire.find("\"Workflows\"") == std::string::npos) {
        const ssize_t n = ::recv(connection->fd(), buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << wire;
        wire.append(buffer, static_cast<size_t>(n));
      }
      const auto idle_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (server->IdleConnections() < idle.size() &&
             std::chrono::steady_clock::now() < idle_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_EQ(server->IdleConnections(), idle.size());
    }
    RawConnection next(server->port());
    ASSERT_TRUE(next.connected());
    if (c.next_served) {
      ASSERT_TRUE(next.Send("GET /v1/workspace/list HTTP/1.1\r\nConnection: close\r\n\r\n"));
    }
    const std::string wire = next.ReadToEnd();
    EXPECT_THAT(wire, ::testing::Not(HasSubstr("<timeout>")));
    EXPECT_EQ(StatusCodes(wire), c.next_served ? std::vector<int>{200} : std::vector<int>{});
    for (int i = 0; i < c.idle; ++i) {
      SCOPED_TRACE("idle connection " + std::to_string(i));
      RawConnection& connection = *idle[static_cast<size_t>(i)];
      if (i == c.evicted) {
        // Closed by the server, not left to time out.
        EXPECT_EQ(connection.ReadToEnd(), "");
        continue;
      }
      ASSERT_TRUE(connection.Send("GET /v1/workspace/list HTTP/1.1\r\nConnection: close\r\n\r\n"));
      EXPECT_EQ(StatusCodes(connection.ReadToEnd()), std::vector<int>{200});
    }
  }
}

// The handshake has a bound of its own: a client that sends no hello, or drips one, is closed
// though the read timeout is far away; a real client is still served.
TEST(CatalogServerTest, EndsATlsHandshakeThatTakesTooLong) {
  testing::TempDir dir;
  testing::TestCertificates certificates;
  const Status made = testing::MakeTestCertificates(dir.path(), &certificates);
  ASSERT_THAT(made, IsOk());
  auto server = testing::StartCatalogServer({.data_dir = kCatalogDir,
                                             .cert_file = certificates.cert_file,
                                             .key_file = certificates.key_file,
                                             .read_timeout = std::chrono::hours(1),
                                             .handshake_timeout = std::chrono::seconds(1)});
  ASSERT_NE(server, nullptr);
  {
    SCOPED_TRACE("silent");
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());
    EXPECT_THAT(connection.ReadToEnd(), ::testing::Not(HasSubstr("<timeout>")));
  }
  {
    SCOPED_TRACE("a hello dripped");
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());
    // A handshake record header announcing 16 KiB, then its bytes one at a time.
    EXPECT_TRUE(ClosedWhileDripping(connection, std::string("\x16\x03\x01\x40\x00", 5),
                                    std::string(1000, 'a')));
  }
  testing::ScopedEnv env;
  env.Set("SSL_CERT_FILE", certificates.ca_file);
  http::HttpQuery query;
  query.Init(server->BaseUrl());
  std::string body;
  const Status s = query.Get("v1/workspace/list", &body);
  ASSERT_THAT(s, IsOk());
  EXPECT_THAT(body, HasSubstr("Workflows"));
}

TEST(ServerFlagsTest, BuildsOptionsAndRules) {
  ServerFlags flags;
  // clang-format off
  const std::vector<std::string> args = {
      "--data", "dir",
      "--port", "0",
      "--port-file", "pf",
      "--gzip",
      "--set-cookie", "a=1",
      "--status", "/x=503",
      "--body", "/x={\"e\":1}",
      "--fault", "/cut=cut:3",
      "--redirect", "/r=/x",
      "--redirect-chain", "/c=2:/x",
      "--header", "/x=Set-Cookie:b=2",
      "--delay-ms", "5",
      "--path-delay", "/x=7",
      "--path-gzip", "/z",
      "--body-size", "/z=10",
      "--read-timeout-ms", "250",
      "--handshake-timeout-ms", "150",
      "--max-connections", "7",
  };
  // clang-format on
  const Status s = ParseServerFlags(args, &flags);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(flags.options.data_dir, "dir");
  EXPECT_EQ(flags.port_file, "pf");
  EXPECT_TRUE(flags.options.gzip);
  EXPECT_EQ(flags.options.set_cookies, std::vector<std::string>{"a=1"});
  EXPECT_EQ(flags.options.delay, std::chrono::milliseconds(5));
  EXPECT_EQ(flags.options.read_timeout, std::chrono::milliseconds(250));
  EXPECT_EQ(flags.options.handshake_timeout, std::chrono::milliseconds(150));
  EXPECT_EQ(flags.options.max_connections, 7);
  std::vector<std::string> paths;
  for (const auto& [path, rule] : flags.rules) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/x", "/cut", "/r", "/c", "/c/1", "/z"}));
  const Rule& x = flags.rules[0].second;
  EXPECT_EQ(x.status, 503);
  EXPECT_EQ(x.body, "{\"e\":1}");
  EXPECT_EQ(x.headers, (HeaderList{{"Set-Cookie", "b=2"}}));
  EXPECT_EQ(x.delay, std::chrono::milliseconds(7));
  EXPECT_EQ(flags.rules[1].second.fault, Fault::kCutBody);
  EXPECT_EQ(flags.rules[1].second.cut_at, 3u);
  EXPECT_EQ(flags.rules[2].second.headers, (HeaderList{{"Location", "/x"}}));
  EXPECT_EQ(flags.rules[3].second.headers, (HeaderList{{"Location", "/c/1"}}));
  EXPECT_EQ(flags.rules[4].second.headers, (HeaderList{{"Location", "/x"}}));
  EXPECT_TRUE(flags.rules[5].second.gzip);
  EXPECT_EQ(flags.rules[5].second.body_size, 10u);
}

TEST(ServerFlagsTest, RefusesBadCommandLines) {
  // A word starting with "--" is not taken as a value, so "--data --port" counts as a missing
  // value, while "-5" is taken and refused as a bad one. 65536 is one past the highest port, and
  // "80x" shows that a number must use up the whole value.
  static const struct {
    std::vector<std::string> args;
    const char* want;  // The error says this.
  } kCases[] = {
      {{"--unknown"}, "unknown option --unknown"},
      {{"--port", "1", "--bogus"}, "unknown option --bogus"},
      {{"-x", "1"}, "unknown option -x"},
      {{"--port"}, "missing value after --port"},
      {{"--data", "--port", "5"}, "missing value after --data"},
      {{"--port", "65536"}, "bad value for --port"},
      {{"--port", "80x"}, "bad value for --port"},
      {{"--status", "/x=abc"}, "bad value for --status"},
      {{"--status", "=500"}, "bad value for --status"},
      {{"--fault", "/x=explode"}, "bad value for --fault"},
      {{"--redirect-chain", "/c=0:/x"}, "bad value for --redirect-chain"},
      {{"--header", "/x=NoColon"}, "bad value for --header"},
      {{"--read-timeout-ms", "0"}, "bad value for --read-timeout-ms"},
      {{"--handshake-timeout-ms", "-5"}, "bad value for --handshake-timeout-ms"},
      {{"--max-connections", "0"}, "bad value for --max-connections"},
      {{"--cert", "c.pem"}, "--cert and --key go together"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ServerFlags flags;
    const Status s = ParseServerFlags(c.args, &flags);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr(c.want));
  }
}

TEST(ServerFlagsTest, TheUsageExplainsEveryFlag) {
  // Every flag the parser takes, as its line in the usage begins.
  static const char* const kFlags[] = {
      "--data DIR",
      "--port N",
      "--port-file FILE",
      "--ipv6",
      "--cert PEM --key PEM",
      "--log FILE",
      "--set-cookie VALUE",
      "--gzip",
      "--delay-ms N",
      "--status PATH=CODE",
      "--body PATH=TEXT",
      "--body-size PATH=N",
      "--header PATH=NAME:VALUE",
      "--redirect PATH=LOCATION",
      "--redirect-chain PATH=N:TARGET",
      "--path-delay PATH=MS",
      "--path-gzip PATH",
      "--fault PATH=FAULT",
      "--read-timeout-ms N",
      "--handshake-timeout-ms N",
      "--max-connections N",
      "--help",
      "--version",
  };
  const std::string usage = kServerUsage;
  for (const char* flag : kFlags) {
    SCOPED_TRACE(flag);
    // The newline and two blanks in front tie the match to the start of a usage line, so a flag
    // merely mentioned in another one's explanation does not count.
    const size_t at = usage.find(std::string("\n  ") + flag);
    ASSERT_NE(at, std::string::npos);
    // Followed by what it does, on the same line.
    const size_t end = usage.find('\n', at + 1);
    // The distance includes the newline and the two blanks, 3 characters, besides the flag. More
    // than the flag's length plus 12 therefore leaves at least 10 characters for padding and
    // explanation.
    EXPECT_GT(end - at, std::strlen(flag) + 12);
    // And the parser takes it.
    const std::string name = std::string(flag).substr(0, std::string(flag).find(' '));
    ServerFlags flags;
    // Only the first word is passed, so "--cert PEM --key PEM" tries --cert. An error about a
    // missing value or partner is fine here; only an unknown option fails.
    const Status s = ParseServerFlags({name}, &flags);
    EXPECT_THAT(s.message(), ::testing::Not(HasSubstr("unknown option")));
  }
}

// The program as the demo and the benchmarks run it.
TEST(CatalogServerProgramTest, ServesUntilSignalled) {
  testing::TempDir dir;
  const std::string port_file = dir.File("port");
  const std::string program = PLEK_BINARY_DIR "/catalog-server";
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << program << " is not built";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    execl(program.c_str(), program.c_str(), "--data", kCatalogDir, "--port", "0", "--port-file",
          port_file.c_str(), "--status", "/v1/workspace/list=500", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string port;
  for (int i = 0; i < 1000 && !ReadWholeFile(port_file, &port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(port.empty());
  if (!port.empty() && port.back() == '\n') port.pop_back();

  std::string want;
  ASSERT_TRUE(ReadWholeFile(std::string(kCatalogDir) + "/workspace_list.json", &want));
  http::HttpQuery query;
  query.Init("http://127.0.0.1:" + port + "/");
  std::string body;
  const Status s = query.Get("v1/workspace/list", &body);
  EXPECT_THAT(s, IsOk());
  EXPECT_EQ(body, want);  // The status rule keeps the catalog's body.

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What a user sees of the command line: the program's exit status and what it prints.
TEST(CatalogServerProgramTest, ExplainsItsCommandLine) {
  testing::TempDir dir;
  // Creates an empty file; the 0 from close shows that the open succeeded too.
  ASSERT_EQ(::close(::open(dir.File("plain-file").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  // Links that a request log or port file must not be written through.
  std::ofstream(dir.File("target")) << "untouched";
  // "port.tmp" is the temporary name the program uses for the port file "port", so the link is in
  // its way even though "port" itself does not exist. The links' relative target resolves inside
  // the temporary directory.
  for (const char* link : {"log-link", "port-link", "port.tmp"}) {
    ASSERT_EQ(::symlink("target", dir.File(link).c_str()), 0) << link;
  }
  static const struct {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* out;  // In standard output.
    const char* err;  // In standard error.
  } kCases[] = {
      {"help", {"--help"}, 0, "--fault PATH=FAULT", ""},
      {"unknown option last",
       {"--port", "0", "--bogus"},
       2,
       "",
       "plek-catalog-server: unknown option --bogus\nusage: plek-catalog-server"},
      {"missing value", {"--port"}, 2, "", "plek-catalog-server: missing value after --port\n"},
      {"no such catalog directory",
       {"--data", "/nonexistent/catalog"},
       2,
       "",
       "cannot read the catalog directory /nonexistent/catalog: No such file or directory"},
      {"a file as the catalog directory",
       {"--data", "plain-file"},
       2,
       "",
       "cannot read the catalog directory plain-file: Not a directory"},
      {"no such certificate",
       {"--cert", "none.pem", "--key", "none.pem"},
       1,
       "",
       "plek-catalog-server: cannot load the TLS certificate none.pem and key none.pem"},
      {"the log a symbolic link",
       {"--log", "log-link"},
       1,
       "",
       "plek-catalog-server: cannot open the request log log-link: it is a symbolic link\n"},
      {"the port file a symbolic link",
       {"--port-file", "port-link"},
       1,
       "",
       "plek-catalog-server: cannot write the port file port-link: it is a symbolic link\n"},
      {"the port file's temporary name a symbolic link",
       {"--port-file", "port"},
       1,
       "",
       "plek-catalog-server: cannot open the port file port.tmp: it is a symbolic link\n"},
      {"the port taken",
       {"--port", "TAKEN"},
       1,
       "",
       "cannot bind 127.0.0.1:TAKEN: Address already in use"},
  };
  // A port that this test holds while the program tries it.
  auto holder = testing::StartCatalogServer();
  ASSERT_NE(holder, nullptr);
  const std::string taken = std::to_string(holder->port());
  // Puts the held port in place of "TAKEN", which a static table can't know in advance. The search
  // restarts after each replacement and ends because digits can't contain the word.
  const auto with_port = [&](std::string text) {
    for (size_t at = text.find("TAKEN"); at != std::string::npos; at = text.find("TAKEN")) {
      text.replace(at, 5, taken);
    }
    return text;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(with_port(arg));
    std::unique_ptr<testing::Process> process;
    // Running in the temporary directory is what lets the rows use short relative names, such as
    // plain-file and log-link, and expect the same names in the messages.
    ASSERT_TRUE(testing::Process::Start(
                    {.program = PLEK_BINARY_DIR "/catalog-server", .args = args, .cwd = dir.path()},
                    &process)
                    .ok());
    ASSERT_TRUE(process->WaitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(testing::ExitCode(*process), c.exit_code);
    EXPECT_THAT(process->Stdout(), HasSubstr(c.out));
    EXPECT_THAT(process->Stderr(), HasSubstr(with_port(c.err)));
    // An empty expected text matches any output, so this separate check is what keeps standard
    // output empty when the program fails.
    if (c.exit_code != 0) {
      EXPECT_EQ(process->Stdout(), "");
    }
  }
  std::string target;
  ASSERT_TRUE(ReadWholeFile(dir.File("target"), &target));
  // The refusals must come before any write: opening a link first and complaining afterwards could
  // already have emptied or changed the file behind it.
  EXPECT_EQ(target, "untouched");
}

// SIGTERM ends the program while a client holds a kept-alive connection: the connection is closed
// from the server's side and the program exits cleanly.
TEST(CatalogServerProgramTest, EndsKeptAliveConnectionsOnSigterm) {
  testing::TempDir dir;
  std::unique_ptr<testing::Process> process;
  // --ipv6 makes the program listen on both loopback addresses at one port, so the signal has to
  // end connections of either family.
  ASSERT_TRUE(testing::Process::Start(
                  {.program = PLEK_BINARY_DIR "/catalog-server",
                   .args = {"--data", kCatalogDir, "--ipv6", "--port-file", dir.File("port")}},
                  &process)
                  .ok());
  std::string port;
  for (int i = 0; i < 1000 && !ReadWholeFile(dir.File("port"), &port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(port.empty());
  // atoi stops at the first character that is not a digit, so a newline in the port file needs no
  // trimming here.
  RawConnection v4(std::atoi(port.c_str()));
  RawConnection v6(std::atoi(port.c_str()), /*ipv6=*/true);
  ASSERT_TRUE(v4.connected());
  ASSERT_TRUE(v6.connected());
  ASSERT_TRUE(v4.Send("GET /v1/workspace/list HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(v6.Send("GET /v1/workspace/list HTTP/1.1\r\n\r\n"));
  // Both answered before the signal: read up to the body's end.
  for (RawConnection* c : {&v4, &v6}) {
    std::string wire;
    char buffer[8192];
    while (wire.find("\"Workflows\"") == std::string::npos) {
      const ssize_t n = ::recv(c->fd(), buffer, sizeof buffer, 0);
      ASSERT_GT(n, 0);
      wire.append(buffer, static_cast<size_t>(n));
    }
  }
  ASSERT_TRUE(process->Signal(SIGTERM));
  ASSERT_TRUE(process->WaitForExit(std::chrono::seconds(30)));
  EXPECT_EQ(testing::ExitCode(*process), 0) << process->wait_status();
  EXPECT_THAT(process->Stdout(), HasSubstr("serving " + std::string(kCatalogDir)));
  for (RawConnection* c : {&v4, &v6}) {
    char byte;
    // The rest of the answer may still be queued; then the end of the stream, not the bound.
    ssize_t n = 0;
    // Drains what is left and stops at 0 for an orderly end or at -1 for a reset or an expired
    // bound; only 0 passes the check that follows.
    while ((n = ::recv(c->fd(), &byte, 1, 0)) > 0) {
    }
    EXPECT_EQ(n, 0);
  }
}

}  // namespace
}  // namespace plek::catalog_server
