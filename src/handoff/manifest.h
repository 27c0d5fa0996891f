// The manifest of one run, as both the service and the inspector hand it over: the YAML of the
// loaded workflow when it can be whole, or why there is none. One function for both callers, so
// that what the service writes is what the inspector prints.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "graph/graph_fwd.h"
#include "handoff/argo_settings.h"
#include "handoff/argo_workflow.h"
#include "run/run_sequence.h"

namespace plek::handoff {

enum class ManifestOutcome {
  kWhole,         // `yaml` is the manifest.
  kBadSettings,   // A setting breaks its rule.
  kNotInList,     // The workflow is not in the workspace list.
  kListNot2xx,    // The workspace list answered a status other than 2xx.
  kNotLoaded,     // The load itself failed.
  kRefused,       // The mapping refused the workflow: see `problems`.
  kWriterFailed,  // The YAML writer failed.
};

struct Manifest {
  ManifestOutcome outcome = ManifestOutcome::kWhole;
  std::string yaml;  // Empty unless kWhole.
  // With kRefused, every reason, in the mapping's order.
  std::vector<ArgoProblem> problems;
  // Unless kWhole, why in one line: the setting, the first refusal (naming its component), the
  // writer's failure.
  std::string why;
};

// The manifest of `workflow` as `result` loaded it into `g`, with `settings` (checked here, each
// named by its configuration key). The outcomes are tried in their order above.
Manifest BuildManifest(const graph::Graph& g, const run::RunResult& result,
                       const std::string& workflow, const ArgoSettings& settings);

}  // namespace plek::handoff
