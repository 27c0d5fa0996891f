// plek-scheduler under a supervisor that waits for readiness: when the notification comes, what
// it says, and that a run without one, or with one that cannot be delivered, is the same run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "e2e_case.h"
#include "support/datagram_listener.h"

namespace plek::e2e {
namespace {

using plek::testing::DatagramListener;
using plek::testing::TempDir;
using plek::testing::UniqueAbstractName;
using ::testing::IsSupersetOf;

constexpr char kWorkflow[] = "test-alpr";

std::string ReadyMessage(int components) {
  return "READY=1\nSTATUS=Loaded workflow " + std::string(kWorkflow) + ": " +
         std::to_string(components) + (components == 1 ? " component" : " components");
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

TEST_F(ReadinessTest, ReadyComesOnceAfterTheLastComponentRequest) {
  TempDir sockets;
  ASSERT_FALSE(sockets.path().empty());
  std::vector<std::string> all = {kListPath};
  all.insert(all.end(), kAlprComponentPaths.begin(), kAlprComponentPaths.end());
  const struct {
    const char* name;
    std::string socket;
    std::vector<std::pair<std::string, catalog::Rule>> rules;
    int components;
  } kCases[] = {
      // The first component answers late, so a notification sent before loading is over would
      // arrive while later components are still unrequested.
      {"path socket", sockets.File("notify"), {{kDetectPath, {.delay = 300ms}}}, 5},
      {"abstract socket", UniqueAbstractName(), {{kDetectPath, {.delay = 300ms}}}, 5},
      {"a component that fails is not counted",
       UniqueAbstractName(),
       {{kDetectPath, {.delay = 300ms}}, {kDcPath, {.fault = catalog::Fault::kDrop}}},
       4},
      {"the last component answers late",
       UniqueAbstractName(),
       {{kStorePath, {.delay = 300ms}}},
       5},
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

    const auto message = listener.Receive(kRunBound);
    const auto requested_at_ready = RequestPaths(server());
    ASSERT_TRUE(message.has_value()) << "no notification; stdout:\n" << process->Stdout();
    EXPECT_EQ(*message, ReadyMessage(c.components));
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

TEST_F(ReadinessTest, NoReadinessWhenTheListCannotBeFetched) {
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  DatagramListener listener(UniqueAbstractName());
  ASSERT_TRUE(listener.ok());
  auto run = RunToExit(Options(kScheduler, Env({"NOTIFY_SOCKET=" + listener.name()}, dead.Url())));
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(WIFEXITED(run->wait_status()) && WEXITSTATUS(run->wait_status()) == 1)
      << plek::testing::DescribeWaitStatus(run->wait_status());
  EXPECT_EQ(listener.Receive(0ms), std::nullopt);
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
    EXPECT_EQ(listener.Receive(kRunBound), ReadyMessage(5));
    EXPECT_EQ(listener.Receive(0ms), std::nullopt);
  }
}

}  // namespace
}  // namespace plek::e2e
