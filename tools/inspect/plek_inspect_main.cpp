// plek-inspect: loads one workflow as the service does, with the same configuration, and prints
// the loaded graph with a load report (JSON), as a Graphviz graph or as an Argo Workflow manifest
// on standard output. Why the list or a component failed goes to standard error, one line each.
// Writes no file unless asked (--diagram). Exit status: see inspect_report.h and the usage text.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "argo_manifest.h"
#include "base/process_setup.h"
#include "base/version_text.h"
#include "base/write_all.h"
#include "catalog/resource_path.h"
#include "conf/conf.h"
#include "config_report.h"
#include "graph/graph.h"
#include "graph_dot.h"
#include "hints.h"
#include "http/environment.h"
#include "http/outcome.h"
#include "http/url.h"
#include "inspect_flags.h"
#include "inspect_report.h"
#include "run/list_failure.h"
#include "run/run_sequence.h"
#include "run/terminal_text.h"
#include "voice.h"

namespace plek::inspect {
namespace {

int Run(int argc, char** argv) {
  PrepareProcess();
  InspectFlags flags;
  if (Status s = ParseInspectFlags(std::vector<std::string>(argv + 1, argv + argc), &flags);
      !s.ok()) {
    Say(s.message());
    // Only the usage's first line, prefixed like every other line here; --help has the rest.
    const std::string usage = Usage();
    Say(std::string_view(usage).substr(0, usage.find('\n')));
    Say("--help tells more");
    return kExitUsage;
  }
  if (flags.help) return WriteAll(1, Usage()) == 0 ? 0 : 1;
  if (flags.version) return WriteAll(1, VersionText("plek-inspect")) == 0 ? 0 : 1;

  // Standard output carries only the document, so the start-up lines go to standard error, with
  // what was wrong with the configuration's sources.
  conf::Config config;
  conf::Provenance provenance;
  conf::Resolve(
      conf::ProcessSources(), [](std::string_view message) { Say(message); }, &config, &provenance);
  for (const auto& warning : provenance.warnings) {
    Say(run::EscapeControlBytes(warning), LineKind::kWarning);
  }
  // The list request's own URL, as the report names it.
  const std::string shown_list_url =
      http::RedactPassword(config.PlekCatalogUrl + catalog::kWorkspaceListPath);

  run::RunOptions options;
  options.catalog_url = config.PlekCatalogUrl;
  options.workflow = flags.workflow;
  options.diagram_path = flags.diagram;
  options.load_missing_workflow = false;
  graph::Graph g;
  run::RunResult result;
  if (Status s = run::RunOnce(options, run::RunHooks(), &g, &result); !s.ok()) {
    Say(run::ListFailureCause(config.PlekCatalogUrl, s));
    for (const auto& hint : ListFailureHints(config.PlekCatalogUrl, result.list_request,
                                             http::HttpEnvironment::FromProcess())) {
      Say(hint, LineKind::kHint);
    }
    return kExitListFailed;
  }
  const bool list_2xx = http::IsSuccess(result.list_request.status);
  const std::vector<std::string> lines = Diagnosis(result, flags.workflow, flags.diagram);
  for (size_t i = 0; i < lines.size(); ++i) {
    Say(lines[i]);
    // The line on the list's status comes first; its hints go right under it.
    if (i > 0 || list_2xx) continue;
    for (const auto& hint : ListStatusHints(config.PlekCatalogUrl, result.list_body_start)) {
      Say(hint, LineKind::kHint);
    }
  }
  if (!result.workflow_found) return kExitUsage;

  std::string document;
  if (flags.format == Format::kArgo) {
    ArgoManifest manifest = BuildArgoManifest(g, result, flags.workflow, flags.argo);
    for (const auto& line : manifest.lines) Say(line);
    if (manifest.exit_status != kExitLoaded) return manifest.exit_status;
    document = std::move(manifest.yaml);
  } else {
    document = flags.format == Format::kDot ? GraphDot(g, result.report, flags.workflow)
                                            : InspectJson(g, result, shown_list_url, flags.workflow,
                                                          flags.diagram, ConfigJson(provenance));
  }
  if (const int err = WriteAll(1, document); err != 0) {
    Say(std::string("cannot write standard output: ") + std::strerror(err));
    return kExitListFailed;
  }
  if (flags.strict && LostSomething(result, flags.diagram)) return kExitLeftOut;
  return kExitLoaded;
}

}  // namespace
}  // namespace plek::inspect

int main(int argc, char** argv) { return plek::inspect::Run(argc, argv); }
