// plek-scheduler under a supervisor that waits for readiness: when the notification comes, what
// it says, and that a run without one, or with one that cannot be delivered, is the same run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <regex>

#include "support/datagram_listener.h"
#include "support/e2e_case.h"
#include "support/scripted_server.h"

namespace plek::e2e {
namespace {

using plek::testing::DatagramListener;
using plek::testing::TempDir;
using plek::testing::UniqueAbstractName;
using ::testing::IsSupersetOf;

std::string ReadyMessage(const std::string& status) { return "READY=1\nSTATUS=" + status; }

// The notifications up to and including the first READY=1, each waited for up to kRunBound;
// the last one is not READY=1 when it never came.
std::vector<std::string> UntilReady(DatagramListener& listener) {
  std::vector<std::string> messages;
  while (auto message = listener.Receive(kRunBound)) {
    messages.push_back(*message);
    if (message->starts_with("READY=1")) break;
  }
  return messages;
}

// What comes before readiness: the list request, then the load's progress, the first of which
// goes out before its first request, each extending the start timeout.
void ExpectProgressBeforeReady(const std::vector<std::string>& messages, int total) {
  static const std::regex kListing("STATUS=Fetching the workspace list\nEXTEND_TIMEOUT_USEC=\\d+");
  static const std::regex kLoading(
      "STATUS=Loading workflow test-alpr: (\\d+) of (\\d+) components\nEXTEND_TIMEOUT_USEC=(\\d+)");
  ASSERT_GE(messages.size(), 3u);
  EXPECT_TRUE(std::regex_match(messages[0], kListing)) << messages[0];
  int last = -1;
  for (size_t i = 1; i + 1 < messages.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(messages[i], m, kLoading)) << messages[i];
    const int handled = std::stoi(m[1]);
    if (i == 1) {
      EXPECT_EQ(handled, 0);
    }
    EXPECT_GT(handled, last);
    last = handled;
    EXPECT_EQ(std::stoi(m[2]), total);
    // Long enough for the next request, whose silence bound alone is two minutes.
    EXPECT_GT(std::stoll(m[3]), 120'000'000);
  }
}

// Both loggers' time stamps replaced, so that two runs can be compared byte for byte otherwise.
std::string WithoutTimes(const std::string& text) {
  static const std::regex kTimes(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)|\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3})");
  return std::regex_replace(text, kTimes, "<time>");
}

std::vector<std::string> SortedLines(const std::string& text) {
  auto lines = SplitLines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ReadinessTest : public E2eTest {};

constexpr char kAllLoaded[] =
    "Loaded workflow test-alpr: 5 of 5 components; Argo workflow in argo_workflows/test-alpr.yaml";

TEST_F(ReadinessTest, ReadyComesOnceAfterTheLastComponentRequest) {
  TempDir sockets;
  ASSERT_FALSE(sockets.path().empty());
  std::vector<std::string> all = {kListPath};
  all.insert(all.end(), kAlprComponentPaths.begin(), kAlprComponentPaths.end());
  const struct {
    const char* name;
    std::string socket;
    std::vector<std::pair<std::string, catalog_server::Rule>> rules;
    std::string status;
  } kCases[] = {
      // The first component answers late, so a notification sent before loading is over would
      // arrive while later components are still unrequested.
      {"path socket", sockets.File("notify"), {{kDetectPath, {.delay = 300ms}}}, kAllLoaded},
      {"abstract socket", UniqueAbstractName(), {{kDetectPath, {.delay = 300ms}}}, kAllLoaded},
      {"a component that fails is counted as left out",
       UniqueAbstractName(),
       {{kDetectPath, {.delay = 300ms}}, {kDcPath, {.fault = catalog_server::Fault::kDrop}}},
       "Loaded workflow test-alpr: 4 of 5 components (1 left out); no Argo workflow: link \"l4\" "
       "destination \"dc\" names no loaded component"},
      // A record loaded from an error answer holds little: it is counted apart.
      {"a component that answered 404 is counted apart",
       UniqueAbstractName(),
       {{kDetectPath, {.delay = 300ms}}, {kOcrPath, {.status = 404, .body = "{}"}}},
       "Loaded workflow test-alpr: 5 of 5 components, 1 answered 404; no Argo workflow: computing "
       "\"ocr\"'s record was answered with status 404"},
      {"the last component answers late",
       UniqueAbstractName(),
       {{kStorePath, {.delay = 300ms}}},
       kAllLoaded},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRules();
    server().ClearRequests();
    for (const auto& [path, rule] : c.rules) server().SetRule(path, rule);
    DatagramListener listener(c.socket);
    ASSERT_TRUE(listener.ok()) << "cannot bind " << c.socket;
    TempDir wd;
    auto options = Options(kScheduler, Env({"NOTIFY_SOCKET=" + listener.name()}));
    options.cwd = wd.path();
    auto process = Start(options);
    ASSERT_NE(process, nullptr);

    const auto messages = UntilReady(listener);
    const auto requested_at_ready = RequestPaths(server());
    ASSERT_FALSE(messages.empty()) << "no notification; stdout:\n" << process->Stdout();
    EXPECT_EQ(messages.back(), ReadyMessage(c.status));
    ExpectProgressBeforeReady(messages, 5);
    EXPECT_THAT(requested_at_ready, IsSupersetOf(all));
    ASSERT_FALSE(requested_at_ready.empty());
    EXPECT_EQ(requested_at_ready.back(), kStorePath);

    // Nothing was asked of the catalog after the notification.
    ASSERT_TRUE(process->WaitForIdle(kRunBound));
    EXPECT_EQ(listener.Receive(0ms), std::nullopt) << "a second notification";
    EXPECT_EQ(RequestPaths(server()), requested_at_ready);
    Terminate(*process);
  }
}

// Without a list the service gives up: the supervisor learns why, in the inspector's words, and
// is never told the service is ready.
TEST_F(ReadinessTest, NoReadinessWhenTheListCannotBeFetched) {
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  const std::string port = std::to_string(dead.port());
  const struct {
    const char* name;
    std::string url;
    std::string shown;  // as the cause names it
    std::string errno_line;
    std::vector<std::string> env{};
  } kCases[] = {
      {"refused", dead.Url(), dead.Url(), "\nERRNO=" + std::to_string(ECONNREFUSED)},
      {"refused, with a password in the URL", "http://op:s3cret@127.0.0.1:" + port + "/",
       "http://op:***@127.0.0.1:" + port + "/", "\nERRNO=" + std::to_string(ECONNREFUSED)},
      {"not http", "ftp://127.0.0.1:" + port + "/", "ftp://127.0.0.1:" + port + "/", ""},
      // The catalog's name never resolves; only the proxy, on this machine, is asked.
      {"a proxy that refuses, named with its password hidden",
       "http://catalog.invalid/",
       "http://catalog.invalid/ through the proxy \"http://op:***@127.0.0.1:" + port +
           "/\" from HTTP_PROXY",
       "\nERRNO=" + std::to_string(ECONNREFUSED),
       {"HTTP_PROXY=http://op:s3cret@127.0.0.1:" + port + "/"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DatagramListener listener(UniqueAbstractName());
    ASSERT_TRUE(listener.ok());
    std::vector<std::string> extra = c.env;
    extra.push_back("NOTIFY_SOCKET=" + listener.name());
    auto run = RunToExit(Options(kScheduler, Env(extra, c.url)));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 1) << plek::testing::DescribeWaitStatus(run->wait_status());
    std::vector<std::string> messages;
    while (auto message = listener.Receive(0ms)) messages.push_back(*message);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_THAT(messages[0], ::testing::StartsWith("STATUS=Fetching the workspace list\n"));
    const std::string cause_start = "STATUS=the workspace list request to " + c.shown + " failed: ";
    EXPECT_THAT(messages[1], ::testing::StartsWith(cause_start));
    EXPECT_THAT(messages[1], ::testing::EndsWith(c.errno_line));
    EXPECT_EQ(messages[1].find("s3cret"), std::string::npos);

    // The inspector words the same cause on standard error.
    auto inspect = RunToExit(Options(kInspect, Env(c.env, c.url)));
    ASSERT_NE(inspect, nullptr);
    const std::string cause = messages[1].substr(7, messages[1].size() - 7 - c.errno_line.size());
    // libcurl says how long a connect took ("after 0 ms"): that part differs from run to run.
    const auto untimed = [](std::string text) {
      return std::regex_replace(text, std::regex(" after [0-9]+ ms"), " after N ms");
    };
    std::vector<std::string> lines;
    for (const auto& line : SplitLines(inspect->Stderr())) lines.push_back(untimed(line));
    EXPECT_THAT(lines, ::testing::Contains("plek-inspect: " + untimed(cause)));
  }
}

// A URL that nobody set, or one set empty: the status says which, and where it was set so.
TEST_F(ReadinessTest, TheFailureSaysTheUrlWasNotSetOrSetEmpty) {
  const struct {
    const char* name;
    std::vector<std::string> env;
    std::string status_start;
  } kCases[] = {
      {"set empty",
       {std::string(kUrlVariable) + "="},
       "STATUS=the workspace list request failed: the catalog URL is empty (set so by environment "
       "PLEKSCHEDULER__PLEK-CATALOG)"},
      // Nothing is expected to serve the built-in URL on a test machine.
      {"not set",
       {},
       "STATUS=the workspace list request to https://localhost:49618/ (built-in default) failed: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DatagramListener listener(UniqueAbstractName());
    ASSERT_TRUE(listener.ok());
    std::vector<std::string> env;
    for (const auto& entry : Env({"NOTIFY_SOCKET=" + listener.name()})) {
      if (!entry.starts_with(std::string(kUrlVariable) + "=")) env.push_back(entry);
    }
    env.insert(env.end(), c.env.begin(), c.env.end());
    auto run = RunToExit(Options(kScheduler, env));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 1) << run->Stdout();
    std::vector<std::string> messages;
    while (auto message = listener.Receive(0ms)) messages.push_back(*message);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_THAT(messages[1], ::testing::StartsWith(c.status_start));
  }
}

// A list that is no list, or one without the workflow: ready, but the status says what went wrong.
TEST_F(ReadinessTest, ReadyStatusTellsAListThatFailedTheLoad) {
  const struct {
    const char* name;
    catalog_server::Rule list;
    std::string status;
  } kCases[] = {
      {"list answered 404",
       {.status = 404, .body = "{\"error\":\"no such path\"}"},
       "Workflow test-alpr not loaded: workspace list answered 404; no Argo workflow"},
      {"list answered 500",
       {.status = 500, .body = "oops"},
       "Workflow test-alpr not loaded: workspace list answered 500; no Argo workflow"},
      {"workflow not in the list",
       {.body = "{\"Workflows\":{\"other\":{}}}"},
       "Workflow test-alpr is not in the workspace list; no Argo workflow"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRules();
    server().SetRule(kListPath, c.list);
    DatagramListener listener(UniqueAbstractName());
    ASSERT_TRUE(listener.ok());
    TempDir wd;
    auto options = Options(kScheduler, Env({"NOTIFY_SOCKET=" + listener.name()}));
    options.cwd = wd.path();
    auto process = RunService(options);
    ASSERT_NE(process, nullptr);
    const auto messages = UntilReady(listener);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), ReadyMessage(c.status));
  }
}

// A plain http catalog behind a proxy that wants credentials: the proxy's 407 is the list's
// answer, and the status names the proxy it came through, password hidden.
TEST_F(ReadinessTest, ReadyStatusNamesTheProxy) {
  plek::testing::ScriptedServer proxy(plek::testing::ProxyWantsCredentials());
  ASSERT_NE(proxy.port(), 0);
  const std::string port = std::to_string(proxy.port());
  DatagramListener listener(UniqueAbstractName());
  ASSERT_TRUE(listener.ok());
  auto options = Options(kScheduler, Env({"NOTIFY_SOCKET=" + listener.name(),
                                          "HTTP_PROXY=http://op:s3cret@127.0.0.1:" + port + "/"},
                                         "http://catalog.invalid/"));
  auto process = RunService(options);
  ASSERT_NE(process, nullptr);
  const auto messages = UntilReady(listener);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            ReadyMessage("Workflow test-alpr not loaded: workspace list answered 407; through the "
                         "proxy \"http://op:***@127.0.0.1:" +
                         port + "/\" from HTTP_PROXY; no Argo workflow"));
}

// What the service prints and writes, and what it asks the catalog, with and without someone to
// notify.
struct RunResult {
  std::string stdout_text;
  std::vector<std::string> stderr_lines;
  std::optional<std::string> diagram;
  bool output_dir = false;
  std::vector<std::string> requests;
};

TEST_F(ReadinessTest, NotifyingChangesNothingElse) {
  TempDir sockets;
  ASSERT_FALSE(sockets.path().empty());
  DatagramListener listener(UniqueAbstractName());
  ASSERT_TRUE(listener.ok());
  const auto run = [&](const std::vector<std::string>& extra) -> std::optional<RunResult> {
    server().ClearRequests();
    TempDir wd;
    auto options = Options(kScheduler, Env(extra));
    options.cwd = wd.path();
    auto process = RunService(options);
    if (process == nullptr) return std::nullopt;
    return RunResult{WithoutTimes(process->Stdout()), SortedLines(process->Stderr()),
                     ReadFile(wd.File("graph.xml")), IsDirectory(wd.File("argo_workflows")),
                     RequestPaths(server())};
  };

  for (const bool color : {false, true}) {
    SCOPED_TRACE(color ? "in colour" : "NO_COLOR");
    const std::vector<std::string> base =
        color ? std::vector<std::string>{} : std::vector<std::string>{"NO_COLOR=1"};
    const auto plain = run(base);
    ASSERT_TRUE(plain.has_value());
    ASSERT_FALSE(plain->stdout_text.empty());
    ASSERT_TRUE(plain->output_dir);

    const struct {
      const char* name;
      std::string variable;
    } kCases[] = {
        {"a listener", "NOTIFY_SOCKET=" + listener.name()},
        {"nobody listening at the path", "NOTIFY_SOCKET=" + sockets.File("gone")},
        {"a name that is no socket name", "NOTIFY_SOCKET=not-a-socket"},
        {"empty", "NOTIFY_SOCKET="},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      auto env = base;
      env.push_back(c.variable);
      const auto notified = run(env);
      ASSERT_TRUE(notified.has_value());
      EXPECT_EQ(notified->stdout_text, plain->stdout_text);
      EXPECT_EQ(notified->stderr_lines, plain->stderr_lines);
      EXPECT_EQ(notified->diagram, plain->diagram);
      EXPECT_EQ(notified->output_dir, plain->output_dir);
      EXPECT_EQ(notified->requests, plain->requests);
    }
    // Only the first case had a listener.
    const auto messages = UntilReady(listener);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), ReadyMessage(kAllLoaded));
    EXPECT_EQ(listener.Receive(0ms), std::nullopt);
  }
}

}  // namespace
}  // namespace plek::e2e
