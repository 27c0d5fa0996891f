// An ArgoWorkflow as the YAML manifest that `argo submit` and `kubectl create -f` take.
//
// Every text of the workflow is written double-quoted, with every byte outside printable ASCII
// escaped and malformed UTF-8 repaired to U+FFFD, so that YAML 1.1 readers (which take yes, on,
// 010 or 1e3 for other things) and YAML 1.2 readers read back the same text. In a container's
// command, args and env values every "$" is written "$$", which Kubernetes' expansion turns back
// into the catalog's text.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>

#include "base/status.h"
#include "handoff/argo_workflow.h"

namespace plek::handoff {

// Sets `*yaml` to the manifest of `workflow`: one document, ending with a line break. Fails only
// when the YAML writer does, and then leaves `*yaml` alone.
[[nodiscard]] Status ArgoYaml(const ArgoWorkflow& workflow, std::string* yaml);

}  // namespace plek::handoff
