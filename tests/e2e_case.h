// What the end-to-end tests share: the built programs, the sample catalog, and a fixture that
// gives each case its own working directory and its own catalog server on a free loopback port.
//
// A case runs the program with an environment of its own making (see Env), so the developer's
// PLEKSCHEDULER__*, proxy and colour variables never reach it. Only the sanitizers' option
// variables are passed on, because an instrumented build reads them.
//
// One test thread per fixture.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/catalog_test_server.h"
#include "support/loopback_socket.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace plek::e2e {

using namespace std::chrono_literals;
using plek::testing::BindLoopback;
using plek::testing::ExitCode;
using plek::testing::LoopbackSocket;
using plek::testing::Process;
using plek::testing::ProcessOptions;

inline const std::string kScheduler = PLEK_BINARY_DIR "/plek-scheduler";
inline const std::string kInspect = PLEK_BINARY_DIR "/plek-inspect";
inline const std::string kSampleCatalog = PLEK_SOURCE_DIR "/examples/catalog";

inline constexpr char kUrlVariable[] = "PLEKSCHEDULER__PLEK-CATALOG";
inline constexpr char kNoConfigMessage[] = "No config file found, using env";
inline constexpr char kCreatedMessage[] = "Created argo_workflows/";
inline constexpr char kFatalMessage[] =
    "Failed to get the workspaces list, check api url and that api server is up : ";

// The sample workflow "test-alpr": its components' catalog paths, in the order loading asks for
// them (computing, datacenter, data, storage; document order within a kind).
inline constexpr char kListPath[] = "/v1/workspace/list";
inline constexpr char kDetectPath[] = "/v1/computing/6153a0c1e4b0a7d2f1c3e902";
inline constexpr char kOcrPath[] = "/v1/computing/6153a0c1e4b0a7d2f1c3e901";
inline constexpr char kDcPath[] = "/v1/datacenter/6153a0c1e4b0a7d2f1c3ea01";
inline constexpr char kCamPath[] = "/v1/data/6153a0c1e4b0a7d2f1c3eb01";
inline constexpr char kStorePath[] = "/v1/storage/6153a0c1e4b0a7d2f1c3ec01";
inline const std::vector<std::string> kAlprComponentPaths = {kDetectPath, kOcrPath, kDcPath,
                                                             kCamPath, kStorePath};

// Bounds on waiting for a program. They only keep a broken build from hanging the suite.
inline constexpr auto kRunBound = 60s;
// Enough for a request that the client's 120 s stall bound has to end.
inline constexpr auto kStallRunBound = 200s;

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline bool SystemConfigPresent() { return Exists("/etc/plek/scheduler.json"); }

// Regex text matching `text` literally.
inline std::string Literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The default logger's informational line, colour included (it is never switched off).
inline std::regex DefaultInfoLine(const std::string& message) {
  return std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \x1b\[1;34m\[I\]\x1b\[0m  )" +
                    Literal(message));
}

// A console-logger line as written with NO_COLOR set: time, space, mark, space, message.
inline std::regex PlainConsoleLine(const std::string& mark, const std::string& message) {
  return std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )" + mark + " " +
                    Literal(message));
}

// Paths of the requests the server received, in order.
inline std::vector<std::string> RequestPaths(const catalog_server::CatalogServer& server) {
  std::vector<std::string> paths;
  for (const auto& request : server.Requests()) paths.push_back(request.path);
  return paths;
}

// True when the requests hold `path` at least once.
inline bool Requested(const catalog_server::CatalogServer& server, const std::string& path) {
  for (const auto& request : server.Requests()) {
    if (request.path == path) return true;
  }
  return false;
}

// The decoded URL query component, the oracle for "graph.xml".
inline std::string QueryUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The sample workspace list, parsed.
inline nlohmann::json SampleWorkspaces() {
  const auto text = ReadFile(kSampleCatalog + "/workspace_list.json");
  return nlohmann::json::parse(text.value_or("null"))["Workflows"];
}

// What "graph.xml" holds after loading the sample workflow `name`.
inline std::string SampleDiagram(const std::string& name) {
  return QueryUnescape(SampleWorkspaces()[name]["MxgraphXML"].get<std::string>());
}

// Expects the inspector's document for a list request that failed: the request's error in its
// report, no workflow names and no components.
inline void ExpectListFailureReport(const std::string& printed) {
  const auto doc = nlohmann::json::parse(printed, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(doc.is_object()) << "standard output is not one JSON object:\n" << printed;
  EXPECT_EQ(doc["workflows"], nlohmann::json::array()) << printed;
  EXPECT_EQ(doc["report"]["components"], nlohmann::json::array()) << printed;
  ASSERT_TRUE(doc["report"]["list"].contains("error")) << printed;
  EXPECT_FALSE(doc["report"]["list"]["error"].get<std::string>().empty()) << printed;
}

// A loopback port with nothing listening on it: bound, never listened on, held by the object, so
// a connection is refused and no other test can take the port meanwhile.
class DeadPort {
 public:
  DeadPort() : socket_(BindLoopback(/*listen=*/false)) {}
  int port() const { return socket_.port; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(socket_.port) + "/"; }

 private:
  LoopbackSocket socket_;
};

// One case: a working directory and a catalog server with the sample catalog.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty()) << "no temporary directory";
    server_ = plek::testing::StartCatalogServer({.data_dir = kSampleCatalog});
    ASSERT_NE(server_, nullptr);
  }

  const std::string& wd() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  catalog_server::CatalogServer& server() { return *server_; }

  // The environment of a case: the catalog URL (the server's unless given), then `extra`.
  std::vector<std::string> Env(const std::vector<std::string>& extra = {},
                               std::optional<std::string> url = std::nullopt) const {
    std::vector<std::string> env;
    env.push_back(std::string(kUrlVariable) + "=" + (url ? *url : server_->BaseUrl()));
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  ProcessOptions Options(const std::string& program, std::vector<std::string> env) const {
    ProcessOptions options;
    options.program = program;
    options.env = std::move(env);
    options.cwd = wd();
    return options;
  }

  // Starts a program; null after failing the test.
  std::unique_ptr<Process> Start(const ProcessOptions& options) {
    std::unique_ptr<Process> process;
    const Status s = Process::Start(options, &process);
    EXPECT_TRUE(s.ok()) << s.message();
    return process;
  }

  // Runs a program that ends by itself; null after failing the test.
  std::unique_ptr<Process> RunToExit(const ProcessOptions& options,
                                     std::chrono::milliseconds bound = kRunBound) {
    auto process = Start(options);
    if (process == nullptr) return nullptr;
    if (!process->WaitForExit(bound)) {
      ADD_FAILURE() << options.program << " still runs after " << bound.count() << " ms; stdout:\n"
                    << process->Stdout() << "\nstderr:\n"
                    << process->Stderr();
      return nullptr;
    }
    return process;
  }

  // Starts the service and waits for its idle wait; null after failing the test.
  std::unique_ptr<Process> RunToIdle(const ProcessOptions& options,
                                     std::chrono::milliseconds bound = kRunBound) {
    auto process = Start(options);
    if (process == nullptr) return nullptr;
    if (!process->WaitForIdle(bound)) {
      ADD_FAILURE() << "the service did not reach its idle wait ("
                    << (process->ended() ? plek::testing::DescribeWaitStatus(process->wait_status())
                                         : "still busy")
                    << "); stdout:\n"
                    << process->Stdout() << "\nstderr:\n"
                    << process->Stderr();
      return nullptr;
    }
    return process;
  }

  // Ends an idle service with SIGTERM and checks that the signal, and nothing else, ended it.
  void Terminate(Process& process) {
    ASSERT_TRUE(process.Signal(SIGTERM))
        << "the service ended by itself: "
        << plek::testing::DescribeWaitStatus(process.wait_status());
    ASSERT_TRUE(process.WaitForExit(kRunBound)) << "SIGTERM did not end the service";
    EXPECT_TRUE(WIFSIGNALED(process.wait_status()) && WTERMSIG(process.wait_status()) == SIGTERM)
        << plek::testing::DescribeWaitStatus(process.wait_status());
  }

  // The service's whole run against the current catalog: to its idle wait, then SIGTERM.
  std::unique_ptr<Process> RunService(const ProcessOptions& options,
                                      std::chrono::milliseconds bound = kRunBound) {
    auto process = RunToIdle(options, bound);
    if (process == nullptr) return nullptr;
    Terminate(*process);
    return process;
  }

  // Expects the service's fatal exit on a workspace list it could not get: status 1, the fatal
  // line naming this case's catalog last on stdout, nothing on stderr.
  void ExpectFatalExit(const Process& run) {
    EXPECT_EQ(ExitCode(run), 1) << plek::testing::DescribeWaitStatus(run.wait_status());
    const auto lines = SplitLines(run.Stdout());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(
        std::regex_match(lines.back(), PlainConsoleLine("FTL", kFatalMessage + server_->BaseUrl())))
        << run.Stdout();
    EXPECT_EQ(run.Stderr(), "");
  }

  plek::testing::TempDir dir_;
  std::unique_ptr<catalog_server::CatalogServer> server_;
};

}  // namespace plek::e2e
