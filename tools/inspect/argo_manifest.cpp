#include "argo_manifest.h"

#include <utility>

#include "inspect_report.h"

namespace plek::inspect {

using handoff::ManifestOutcome;

ArgoManifest InspectArgoManifest(handoff::Manifest manifest) {
  ArgoManifest m;
  switch (manifest.outcome) {
    case ManifestOutcome::kWhole:
      m.exit_status = kExitLoaded;
      m.yaml = std::move(manifest.yaml);
      return m;
    case ManifestOutcome::kBadSettings:
      m.exit_status = kExitUsage;
      m.lines.push_back(std::move(manifest.why));
      return m;
    case ManifestOutcome::kNotInList:
      m.exit_status = kExitUsage;
      return m;
    case ManifestOutcome::kNotLoaded:
      // The load's diagnosis says why the load failed.
      m.exit_status = kExitLeftOut;
      return m;
    case ManifestOutcome::kListNot2xx:
      m.exit_status = kExitLeftOut;
      m.lines.push_back("no manifest: " + manifest.why);
      return m;
    case ManifestOutcome::kRefused:
      m.exit_status = kExitLeftOut;
      for (auto& p : manifest.problems) {
        if (!p.said_by_load) m.lines.push_back(std::move(p.line));
      }
      return m;
    case ManifestOutcome::kWriterFailed:
      m.exit_status = kExitListFailed;
      m.lines.push_back(std::move(manifest.why));
      return m;
  }
  m.exit_status = kExitListFailed;
  return m;
}

}  // namespace plek::inspect
