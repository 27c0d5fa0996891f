/*
 * Runs the list request, the output directory and the workflow load in a fixed order, filling one
 * RunResult as it goes. A failed list request ends the run; a directory that could not be made
 * does not.
 */
#include "run/run_sequence.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "graph/loader.h"

namespace plek::run {

bool EnsureOutputDir(const std::string& dir) {
  struct stat st;
  // Only ENOENT goes on to mkdir: success means the name is taken, and EACCES would leave its
  // absence unproven.
  if (::stat(dir.c_str(), &st) == 0 || errno != ENOENT) return false;
  return ::mkdir(dir.c_str(), 0755) == 0;
}

Status RunOnce(const RunOptions& options, const RunHooks& hooks, graph::Graph* g,
               RunResult* result) {
  *result = RunResult();
  if (hooks.listing) hooks.listing();
  graph::ListAnswer answer;
  const Status listed = graph::Loader(g).List(options.catalog_url, &result->workspaces, &answer);
  // Moved out before the status check, so that a caller sees them after a failure too.
  result->list_request = std::move(answer.request);
  result->list_body_start = std::move(answer.body_start);
  if (!listed.ok()) {
    result->list = listed;
    return listed;
  }
  if (hooks.listed) hooks.listed(result->workspaces);

  if (!options.output_dir.empty() && EnsureOutputDir(options.output_dir) &&
      hooks.output_dir_created) {
    hooks.output_dir_created();
  }

  const auto it = result->workspaces.find(options.workflow);
  result->workflow_found = it != result->workspaces.end();
  if (!result->workflow_found && !options.load_missing_workflow) return Status();
  // A view into `result->workspaces`, not a copy, so the list may be released only after Load has
  // returned.
  const std::string_view document =
      result->workflow_found ? std::string_view(it->second) : std::string_view();
  result->loaded = true;
  graph::Loader loader(g, graph::LoadOptions{.diagram_path = options.diagram_path,
                                             .progress = hooks.loading,
                                             .component_started = hooks.component_started});
  result->load = loader.Load(document, &result->report);
  if (options.release_workspaces) result->workspaces = graph::WorkspaceList();
  return Status();
}

}  // namespace plek::run
