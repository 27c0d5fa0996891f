#include "argo_manifest.h"

#include "handoff/argo_layout.h"
#include "handoff/argo_workflow.h"
#include "handoff/argo_yaml.h"
#include "inspect_report.h"

namespace plek::inspect {

using handoff::ArgoProblem;
using handoff::ArgoWorkflow;
using handoff::ArgoYaml;
using handoff::BuildArgoWorkflow;

ArgoManifest BuildArgoManifest(const graph::Graph& g, const run::RunResult& result,
                               const std::string& workflow, const handoff::ArgoSettings& settings) {
  ArgoManifest m;
  // The load's diagnosis says why the load failed.
  if (!result.loaded || !result.load.ok()) {
    m.exit_status = kExitLeftOut;
    return m;
  }
  ArgoWorkflow w;
  std::vector<ArgoProblem> problems;
  BuildArgoWorkflow(g, result.report, {.workflow = workflow, .settings = settings}, &w, &problems);
  if (!problems.empty()) {
    for (auto& p : problems) {
      if (!p.said_by_load) m.lines.push_back(std::move(p.line));
    }
    m.exit_status = kExitLeftOut;
    return m;
  }
  if (Status s = ArgoYaml(w, &m.yaml); !s.ok()) {
    m.lines.push_back(s.message());
    m.exit_status = kExitListFailed;
    return m;
  }
  if (std::string line = handoff::ArgoSizeProblem(m.yaml.size(), handoff::ArgoLimits{});
      !line.empty()) {
    m.yaml.clear();
    m.lines.push_back(std::move(line));
    m.exit_status = kExitLeftOut;
    return m;
  }
  m.exit_status = kExitLoaded;
  return m;
}

}  // namespace plek::inspect
