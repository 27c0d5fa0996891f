// The service's hand-over: the run's manifest written whole as "<workflow>.yaml" in the output
// directory, or, when there is none, that file removed, so that nothing stale can be submitted.
// Says what became of it in a few words for the supervisor's status; never on the outputs.
//
// Runs on the caller's thread; two hand-overs into the same directory race as ReplaceFile does.
#pragma once

#include <sys/types.h>
#include <string>

#include "handoff/manifest.h"

namespace plek::handoff {

// The manifest file's mode before the umask, as the diagram file's.
inline constexpr mode_t kManifestFileMode = 0660;

struct HandOver {
  bool written = false;
  // For the status: "Argo workflow in argo_workflows/test-alpr.yaml", "no Argo workflow: WHY"
  // or "Argo workflow not written: WHY". WHY is left out where the status already says it (the
  // workflow not in the list, the list not 2xx).
  std::string clause;
};

// Hands `manifest` of `workflow` over into `dir` (a path ending with "/", "./" first for none): a
// whole manifest replaces the file whole (ReplaceFile); otherwise the file is removed. A `dir`
// that is not a directory (a file of that name) is left alone and nothing is written. A workflow
// name that is no file name ("", ".", "..", or with a "/") is written nowhere.
HandOver HandOverManifest(const std::string& dir, const std::string& workflow,
                          const Manifest& manifest);

}  // namespace plek::handoff
