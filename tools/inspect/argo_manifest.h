// What `plek-inspect --format argo` prints for a run: the hand-off's manifest of the loaded
// workflow, or the reasons there is none, with the exit status they add up to.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "handoff/manifest.h"

namespace plek::inspect {

struct ArgoManifest {
  int exit_status = 0;  // An inspect_report.h exit code.
  std::string yaml;     // The manifest when `exit_status` is 0; empty otherwise.
  // One line each (no line break) for what the load's diagnosis does not already say.
  std::vector<std::string> lines;
};

// The inspector's view of `manifest`. A load that failed or lost a computing component, a list
// that answered other than 2xx, or a workflow that the engine would not run as it stands, exits
// kExitLeftOut with no manifest; a failed YAML writer exits kExitListFailed, as a failed write
// does; bad settings exit kExitUsage, as a bad flag does.
ArgoManifest InspectArgoManifest(handoff::Manifest manifest);

}  // namespace plek::inspect
