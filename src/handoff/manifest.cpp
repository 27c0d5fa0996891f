/*
 * Turns one run's result into an Argo manifest, or into an outcome and a one-line reason for
 * having none. Checks run from settings through the workspace list to the load, and the first that
 * fails decides the outcome. Only then is the graph mapped to a workflow, written as YAML and
 * measured.
 */
#include "handoff/manifest.h"

#include <utility>

#include "graph/graph.h"
#include "handoff/argo_config.h"
#include "handoff/argo_layout.h"
#include "handoff/argo_yaml.h"
#include "http/outcome.h"

namespace plek::handoff {
namespace {

Manifest None(ManifestOutcome outcome, std::string why) {
  Manifest m;
  m.outcome = outcome;
  m.why = std::move(why);
  return m;
}

}  // namespace

Manifest BuildManifest(const graph::Graph& g, const run::RunResult& result,
                       const std::string& workflow, const ArgoSettings& settings) {
  if (Status s = CheckArgoSettings(settings, /*by_key=*/true); !s.ok()) {
    return None(ManifestOutcome::kBadSettings, s.message());
  }
  // Tested before the status, so a 500 answer in which the workflow was not found gives
  // kNotInList, not kListNot2xx.
  if (!result.workflow_found) {
    return None(ManifestOutcome::kNotInList,
                "workflow \"" + workflow + "\" is not in the workspace list");
  }
  // An answer that is not the list may still parse as one; what came of it is no hand-off.
  if (!http::IsSuccess(result.list_request.status)) {
    return None(ManifestOutcome::kListNot2xx,
                "the workspace list answered " + std::to_string(result.list_request.status));
  }
  if (!result.loaded || !result.load.ok()) {
    return None(ManifestOutcome::kNotLoaded,
                "workflow \"" + workflow + "\" not loaded: " + result.load.message());
  }
  // Starts as kWhole, so each later failure must change the outcome or return None.
  Manifest m;
  ArgoWorkflow w;
  BuildArgoWorkflow(g, result.report, {.workflow = workflow, .settings = settings}, &w,
                    &m.problems);
  if (!m.problems.empty()) {
    m.outcome = ManifestOutcome::kRefused;
    m.why = m.problems.front().line;
    return m;
  }
  if (Status s = ArgoYaml(w, &m.yaml); !s.ok()) {
    return None(ManifestOutcome::kWriterFailed, s.message());
  }
  // Only the written text shows whether the API server would take the object.
  if (std::string line = ArgoSizeProblem(m.yaml.size(), ArgoLimits{}); !line.empty()) {
    // The text is already in `m`, and `yaml` must be empty unless the outcome is kWhole.
    m.yaml.clear();
    // Copies `line`, so this must come before the move into `why`.
    m.problems.push_back({.line = line});
    m.outcome = ManifestOutcome::kRefused;
    m.why = std::move(line);
  }
  return m;
}

}  // namespace plek::handoff
