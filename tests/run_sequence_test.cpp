// The run sequence against the project's catalog server: the order of its steps, and the side
// effects its caller picks.
#include "run/run_sequence.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog_server/catalog_server.h"
#include "graph/graph.h"
#include "support/catalog_test_server.h"
#include "support/file_text.h"
#include "support/graph_scoped.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"

namespace plek::run {
namespace {

using catalog_server::CatalogServer;
using catalog_server::Rule;
using plek::testing::IsOk;
using plek::testing::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RunSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start().ok());
    server_.SetRule("/v1/workspace/list",
                    Json(R"({"Workflows":{"test-alpr":{"MxgraphXML":"%3Cw%2F%3E",
                             "data":{"d":{"referenceID":"d1"}}},"other":{}}})"));
    server_.SetRule("/v1/data/d1", Json(R"({"name":"D"})"));
  }

  // Runs with hooks that note each step in `steps_`.
  Status Run(RunOptions options) {
    options.catalog_url = server_.BaseUrl();
    RunHooks hooks;
    hooks.listed = [this](const graph::WorkspaceList& list) {
      steps_.push_back("listed " + std::to_string(list.size()) + " after " +
                       std::to_string(server_.Requests().size()) + " request");
    };
    hooks.output_dir_created = [this] { steps_.push_back("dir created"); };
    return RunOnce(options, hooks, &graph_, &result_);
  }

  plek::testing::TempDir dir_;
  graph::testing::ScopedChdir cwd_{dir_.path()};
  CatalogServer server_;
  graph::Graph graph_;
  RunResult result_;
  std::vector<std::string> steps_;
};

TEST_F(RunSequenceTest, ServiceSideEffects) {
  ASSERT_TRUE(Run({.output_dir = kOutputDir, .diagram_path = "graph.xml"}).ok());
  EXPECT_THAT(steps_, ElementsAre("listed 2 after 1 request", "dir created"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("argo_workflows")));
  EXPECT_EQ(plek::testing::ReadFile(dir_.File("graph.xml")), "<w/>");
  EXPECT_TRUE(result_.workflow_found);
  EXPECT_TRUE(result_.loaded);
  ASSERT_EQ(graph_.Datas.size(), 1u);
  ASSERT_EQ(result_.report.components.size(), 1u);
  EXPECT_EQ(result_.list_request.status, 200);

  // Present now: not made again, not announced.
  steps_.clear();
  ASSERT_TRUE(Run({.output_dir = kOutputDir, .diagram_path = "graph.xml"}).ok());
  EXPECT_THAT(steps_, ElementsAre("listed 2 after 3 request"));
}

// The service idles after the load: the list, which nothing reads then, is let go; the
// inspector, which prints its names, keeps it.
TEST_F(RunSequenceTest, ListReleasedAfterTheLoadWhenAsked) {
  static const struct {
    const char* name;
    bool release;
    size_t kept;
  } kCases[] = {{"released", true, 0}, {"kept", false, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    graph_ = graph::Graph();
    ASSERT_TRUE(Run({.release_workspaces = c.release}).ok());
    EXPECT_THAT(steps_.back(), ::testing::StartsWith("listed 2"));
    EXPECT_TRUE(result_.workflow_found);
    EXPECT_EQ(graph_.Datas.size(), 1u) << "loaded from the list before it went";
    EXPECT_EQ(result_.workspaces.size(), c.kept);
  }
}

// Mode 0755 exactly: with no umask to mask them, group and others must not get write.
TEST_F(RunSequenceTest, OutputDirModeIsExactly0755) {
  const mode_t old = ::umask(0);
  const Status s = Run({.output_dir = kOutputDir});
  ::umask(old);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(plek::testing::ModeOf(dir_.File("argo_workflows")), 0755);
}

TEST_F(RunSequenceTest, NoSideEffectsUnlessAsked) {
  ASSERT_TRUE(Run({}).ok());
  EXPECT_THAT(steps_, ElementsAre("listed 2 after 1 request"));
  EXPECT_EQ(plek::testing::ModeOf(dir_.File("argo_workflows")), -1);
  EXPECT_EQ(plek::testing::ModeOf(dir_.File("graph.xml")), -1);
  EXPECT_EQ(graph_.Datas.size(), 1u);
}

TEST_F(RunSequenceTest, MissingWorkflowLoadsEmptyTextOrNothing) {
  ASSERT_TRUE(Run({.workflow = "absent", .diagram_path = "graph.xml"}).ok());
  EXPECT_FALSE(result_.workflow_found);
  EXPECT_TRUE(result_.loaded);
  EXPECT_EQ(plek::testing::ReadFile(dir_.File("graph.xml")), "");
  ASSERT_TRUE(graph_.Links.has_value());

  ASSERT_EQ(::unlink(dir_.File("graph.xml").c_str()), 0);
  graph_ = graph::Graph();
  ASSERT_TRUE(
      Run({.workflow = "absent", .diagram_path = "graph.xml", .load_missing_workflow = false})
          .ok());
  EXPECT_FALSE(result_.loaded);
  EXPECT_EQ(plek::testing::ModeOf(dir_.File("graph.xml")), -1);
  EXPECT_FALSE(graph_.Links.has_value());
}

TEST_F(RunSequenceTest, FailedListStopsBeforeEveryStep) {
  CatalogServer gone;
  ASSERT_TRUE(gone.Start().ok());
  const std::string url = gone.BaseUrl();
  gone.Stop();
  RunHooks hooks;
  hooks.listed = [this](const graph::WorkspaceList&) { steps_.push_back("listed"); };
  const Status s = RunOnce({.catalog_url = url, .output_dir = kOutputDir, .diagram_path = "g.xml"},
                           hooks, &graph_, &result_);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(steps_, IsEmpty());
  EXPECT_EQ(plek::testing::ModeOf(dir_.File("argo_workflows")), -1);
  EXPECT_EQ(plek::testing::ModeOf(dir_.File("g.xml")), -1);
  EXPECT_FALSE(result_.loaded);
}

}  // namespace
}  // namespace plek::run
