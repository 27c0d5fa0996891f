// What the end-to-end tests share: the built programs, the sample catalog, and a fixture that
// gives each case its own working directory and its own catalog server on a free loopback port.
//
// A case runs the program with an environment of its own making (see Env), so the developer's
// PLEKSCHEDULER__*, proxy and colour variables never reach it. Only the sanitizers' option
// variables are passed on, because an instrumented build reads them.
//
// The regex and JSON helpers live in e2e_case.cpp, so a test that includes this header compiles
// neither <regex> nor nlohmann-json unless it uses them itself.
//
// One test thread per fixture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog_test_server.h"
#include "file_text.h"
#include "loopback_socket.h"
#include "process.h"
#include "temp_dir.h"

namespace plek::e2e {

using namespace std::chrono_literals;
using plek::testing::BindLoopback;
using plek::testing::CurrentUmask;
using plek::testing::Entries;
using plek::testing::ExitCode;
using plek::testing::LoopbackSocket;
using plek::testing::ModeOf;
using plek::testing::Process;
using plek::testing::ProcessOptions;
using plek::testing::ReadFile;
using plek::testing::WriteFile;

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

// The lines of `text`, without their line feeds.
std::vector<std::string> SplitLines(const std::string& text);

// True when `path` is a directory (a symbolic link is not followed).
bool IsDirectory(const std::string& path);

// True when something exists at `path` (a dangling symbolic link counts).
bool Exists(const std::string& path);

// True when this machine has a system configuration file, which some cases cannot run beside.
bool SystemConfigPresent();

// Regex text matching `text` literally.
std::string Literal(const std::string& text);

// Regex text matching the default logger's informational line for `message`, colour included (it
// is never switched off).
std::string DefaultInfoPattern(const std::string& message);

// Regex text matching a console-logger line as written with NO_COLOR set: time, space, mark,
// space, message.
std::string PlainConsolePattern(const std::string& mark, const std::string& message);

// Paths of the requests the server received, in order.
std::vector<std::string> RequestPaths(const catalog_server::CatalogServer& server);

// True when the requests hold `path` at least once.
bool Requested(const catalog_server::CatalogServer& server, const std::string& path);

// The decoded URL query component, the oracle for "graph.xml".
std::string QueryUnescape(const std::string& text);

// The sample workspace list's entry for the workflow `name`, as compact JSON text.
std::string SampleWorkflowJson(const std::string& name);

// What "graph.xml" holds after loading the sample workflow `name`.
std::string SampleDiagram(const std::string& name);

// Expects the inspector's document for a list request that failed: the request's error in its
// report, no workflow names and no components.
void ExpectListFailureReport(const std::string& printed);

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
  void SetUp() override;

  const std::string& wd() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  catalog_server::CatalogServer& server() { return *server_; }

  // The environment of a case: the catalog URL (the server's unless given), then `extra`.
  std::vector<std::string> Env(const std::vector<std::string>& extra = {},
                               std::optional<std::string> url = std::nullopt) const;

  // Options that run `program` with `env` in the case's working directory.
  ProcessOptions Options(const std::string& program, std::vector<std::string> env) const;

  // Starts a program; null after failing the test.
  std::unique_ptr<Process> Start(const ProcessOptions& options);

  // Runs a program that ends by itself; null after failing the test.
  std::unique_ptr<Process> RunToExit(const ProcessOptions& options,
                                     std::chrono::milliseconds bound = kRunBound);

  // Starts the service and waits for its idle wait; null after failing the test.
  std::unique_ptr<Process> RunToIdle(const ProcessOptions& options,
                                     std::chrono::milliseconds bound = kRunBound);

  // Ends an idle service with SIGTERM and checks that the signal, and nothing else, ended it.
  void Terminate(Process& process);

  // The service's whole run against the current catalog: to its idle wait, then SIGTERM.
  std::unique_ptr<Process> RunService(const ProcessOptions& options,
                                      std::chrono::milliseconds bound = kRunBound);

  // Expects the service's fatal exit on a workspace list it could not get: status 1, the fatal
  // line naming this case's catalog last on stdout, nothing on stderr.
  void ExpectFatalExit(const Process& run);

  plek::testing::TempDir dir_;
  std::unique_ptr<catalog_server::CatalogServer> server_;
};

}  // namespace plek::e2e
