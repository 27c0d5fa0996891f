// The project's catalog server, which the client tests, the end-to-end tests and the demo stand
// on: which file answers a path (ids are user input choosing a path), keep-alive, the request log,
// the command line, and the program itself.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog_server/catalog_files.h"
#include "catalog_server/catalog_server.h"
#include "catalog_server/connection_sockets.h"
#include "catalog_server/server_flags.h"
#include "http/http_query.h"
#include "support/catalog_test_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace plek::catalog {
namespace {

using ::testing::HasSubstr;

constexpr char kCatalogDir[] = PLEK_SOURCE_DIR "/examples/catalog";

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
      EXPECT_FALSE(file.has_value()) << *file;
    } else {
      EXPECT_EQ(file, c.want);
    }
  }
}

TEST(CatalogServerTest, ServesTheCatalogAndAnswersTheRest) {
  auto server = testing::StartCatalogServer({.data_dir = kCatalogDir});
  ASSERT_NE(server, nullptr);
  std::string want;
  ASSERT_TRUE(
      ReadWholeFile(std::string(kCatalogDir) + "/data/6153a0c1e4b0a7d2f1c3eb01.json", &want));
  http::HttpQuery query;
  query.Init(server->BaseUrl());
  std::string body;
  ASSERT_TRUE(query.Get("v1/data/6153a0c1e4b0a7d2f1c3eb01", &body).ok());
  EXPECT_EQ(body, want);
  ASSERT_TRUE(query.Get("v1/data/..%2Fworkspace_list", &body).ok());
  EXPECT_EQ(body, R"({"error":"not found","path":"/v1/data/..%2Fworkspace_list"})");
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
  const std::vector<int> sockets = FindConnectionSockets("127.0.0.1", server->port());
  ASSERT_EQ(sockets.size(), 1u);  // The query's connection is still open.
  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  ASSERT_EQ(getsockopt(sockets[0], IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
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
  EXPECT_EQ(requests[1].Header("cookie"), "s=1");
  EXPECT_EQ(requests[1].connection, requests[0].connection);

  std::string log;
  ASSERT_TRUE(ReadWholeFile(dir.File("log"), &log));
  const std::string conn = "conn=" + std::to_string(requests[0].connection) + " GET ";
  EXPECT_THAT(log, HasSubstr(conn + "/v1/workspace/list | "));
  EXPECT_THAT(log, HasSubstr(conn + "/v1/x?q=1 | "));
  EXPECT_THAT(log, HasSubstr("| Cookie: s=1"));
}

TEST(CatalogServerTest, StopReleasesAStalledAnswer) {
  auto server = testing::StartCatalogServer();
  ASSERT_NE(server, nullptr);
  server->SetRule("/silent", {.fault = Fault::kStall});
  Status result;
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
  };
  // clang-format on
  const Status s = ParseServerFlags(args, &flags);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(flags.options.data_dir, "dir");
  EXPECT_EQ(flags.port_file, "pf");
  EXPECT_TRUE(flags.options.gzip);
  EXPECT_EQ(flags.options.set_cookies, std::vector<std::string>{"a=1"});
  EXPECT_EQ(flags.options.delay, std::chrono::milliseconds(5));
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
  static const std::vector<std::string> kCases[] = {
      {"--unknown"},
      {"--port"},
      {"--port", "65536"},
      {"--port", "80x"},
      {"--status", "/x=abc"},
      {"--status", "=500"},
      {"--fault", "/x=explode"},
      {"--redirect-chain", "/c=0:/x"},
      {"--header", "/x=NoColon"},
      {"--cert", "c.pem"},
  };
  for (const auto& args : kCases) {
    ServerFlags flags;
    EXPECT_FALSE(ParseServerFlags(args, &flags).ok()) << ::testing::PrintToString(args);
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
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(body, want);  // The status rule keeps the catalog's body.

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace plek::catalog
