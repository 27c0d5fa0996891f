// The service's one job, run once: fetch the workspace list, hand the names to the caller, ensure
// the output directory, load one workflow. The service and the inspector both run it; each picks
// the side effects (the diagram file, the output directory) and what to do with the names.
//
// Runs on the caller's thread; the hooks are called on it, in order.
#pragma once

#include <functional>
#include <string>

#include "base/status.h"
#include "graph/graph_fwd.h"
#include "graph/load_report.h"
#include "http/outcome.h"

namespace plek::run {

inline constexpr char kDefaultWorkflow[] = "test-alpr";
inline constexpr char kOutputDir[] = "./argo_workflows/";

struct RunOptions {
  std::string catalog_url{};
  std::string workflow = kDefaultWorkflow;
  // Made with mode 0755 when absent; left alone when anything of that name exists. Empty: none.
  std::string output_dir{};
  // Where the unescaped diagram goes; empty for nowhere.
  std::string diagram_path{};
  // A workflow missing from the list is loaded as empty text; otherwise nothing is loaded.
  bool load_missing_workflow = true;
  // The list is read by nothing after the load: a caller that keeps running (the service) lets
  // it go then rather than hold a document of up to the list's cap while it idles.
  bool release_workspaces = false;
};

struct RunHooks {
  // Before the workspace list is asked for.
  std::function<void()> listing;
  // As loading goes: see graph::LoadOptions::progress.
  std::function<void(size_t handled, size_t total)> loading;
  // Before each component's request: see graph::LoadOptions::component_started.
  std::function<void(catalog::ResourceKind kind, std::string_view key)> component_started;
  // With the workspace list, once it arrived and before anything else.
  std::function<void(const graph::WorkspaceList&)> listed;
  // After the output directory was made.
  std::function<void()> output_dir_created;
};

struct RunResult {
  http::Outcome list_request;       // What the list request saw, on failure too.
  Status list;                      // The list request's error; ok when an answer came.
  std::string list_body_start;      // The list answer's first bytes when its status was not 2xx.
  graph::WorkspaceList workspaces;  // Empty after the load with `release_workspaces`.
  bool workflow_found = false;
  bool loaded = false;  // LoadFrom ran; `load` and `report` are its.
  Status load;
  graph::LoadReport report;
};

// Runs the sequence on `*g`, whose query client keeps its cookies from the list to the load.
// Returns the list request's error, and then nothing after it ran; every later failure is in
// `*result` only.
[[nodiscard]] Status RunOnce(const RunOptions& options, const RunHooks& hooks, graph::Graph* g,
                             RunResult* result);

// Makes `dir` with mode 0755 only when it is truly absent: a file of that name, a failed lookup
// or a failed creation leave everything alone. True when it was made.
bool EnsureOutputDir(const std::string& dir);

}  // namespace plek::run
