// What `plek-inspect --format argo` prints for a run: the Argo Workflow manifest of the loaded
// workflow, or the reasons there is none, with the exit status they add up to.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "graph/graph.h"
#include "handoff/argo_settings.h"
#include "run/run_sequence.h"

namespace plek::inspect {

struct ArgoManifest {
  int exit_status = 0;  // An inspect_report.h exit code.
  std::string yaml;     // The manifest when `exit_status` is 0; empty otherwise.
  // One line each (no line break) for what the load's diagnosis does not already say.
  std::vector<std::string> lines;
};

// The manifest of `workflow` as `result` loaded it into `g`, with the hand-off
// `settings`. A load that failed or lost a computing component, or a workflow that the engine
// would not run as it stands, exits kExitLeftOut with no manifest; a failed YAML writer exits
// kExitListFailed, as a failed write does.
ArgoManifest BuildArgoManifest(const graph::Graph& g, const run::RunResult& result,
                               const std::string& workflow, const handoff::ArgoSettings& settings);

}  // namespace plek::inspect
