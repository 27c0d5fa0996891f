// plek-inspect: loads one workflow as the service does, with the same configuration, and prints
// the loaded graph with a load report (JSON), as a Graphviz graph or as an Argo Workflow manifest
// on standard output. Why the list or a component failed goes to standard error, one line each.
// Writes no file unless asked (--diagram). Exit status: see inspect_report.h and the usage text.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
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
#include "handoff/argo_config.h"
#include "handoff/manifest.h"
#include "hints.h"
#include "http/environment.h"
#include "http/outcome.h"
#include "http/url.h"
#include "inspect_flags.h"
#include "inspect_report.h"
#include "load_progress.h"
#include "run/list_failure.h"
#include "run/run_sequence.h"
#include "run/terminal_text.h"
#include "voice.h"

namespace plek::inspect {
namespace {

// The hand-off settings of this run: the flags over the configured ones, in `*argo`. Fails for a
// configured value that breaks its rule and no flag replaces, saying where it was set.
Status ArgoSettingsOf(const conf::Config& config, const conf::Provenance& provenance,
                      const InspectFlags& flags, handoff::ArgoSettings* argo) {
  *argo = handoff::ArgoSettingsFromValues(config.Argo);
  const auto taken = handoff::OverlayArgoSettings(flags.argo, argo);
  for (const auto& row : handoff::ArgoSettingTable()) {
    // A flag's value was checked as it was read.
    if (std::find(taken.begin(), taken.end(), &row) != taken.end()) continue;
    Status s = handoff::CheckArgoSetting(row, row.key, *argo.*row.field);
    if (s.ok()) continue;
    for (const auto& k : provenance.keys) {
      if (k.key == row.key) return Status::Error(s.message() + " (" + k.origin + ")");
    }
    return s;
  }
  return Status();
}

int Run(int argc, char** argv) {
  PrepareProcess();
  InspectFlags flags;
  if (Status s = ParseInspectFlags(std::vector<std::string>(argv + 1, argv + argc), &flags);
      !s.ok()) {
    Say(s.message());
    // Only the usage's synopsis, whole on one line and prefixed like every other line here;
    // --help has the rest.
    Say(UsageLine());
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
  handoff::ArgoSettings argo;
  if (Status s = ArgoSettingsOf(config, provenance, flags, &argo); !s.ok()) {
    if (flags.format == Format::kArgo) {
      Say(s.message());
      return kExitUsage;
    }
    // The service would hand over nothing; this run needs none of it.
    provenance.warnings.push_back(s.message() + "; the service hands over no Argo workflow");
  }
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
  if (config.PlekCatalogOrigin == conf::kDefaultOrigin) {
    Say(BuiltInUrlHint(conf::kSystemFile, conf::kLocalFile), LineKind::kWarning);
  }
  graph::Graph g;
  run::RunResult result;
  // On a terminal a line on standard error shows how far the load is; a pipe gets none.
  std::optional<LoadProgress> progress;
  run::RunHooks hooks;
  if (::isatty(2) == 1) {
    progress.emplace(2, TerminalWidth(2));
    hooks.loading = [&progress](size_t handled, size_t total) { progress->Update(handled, total); };
    hooks.component_started = [&progress](catalog::ResourceKind kind, std::string_view key) {
      progress->Started(kind, key);
    };
  }
  const Status listed = run::RunOnce(options, hooks, &g, &result);
  if (progress) progress->Finish();
  if (Status s = listed; !s.ok()) {
    const http::HttpEnvironment env = http::HttpEnvironment::FromProcess();
    Say(run::ListFailureCause(
        run::ListTargetOf(config.PlekCatalogUrl, config.PlekCatalogOrigin, result.list_request),
        s));
    for (const auto& hint : ListFailureHints(config.PlekCatalogUrl, result.list_request, env)) {
      Say(hint, LineKind::kHint);
    }
    // The report still says where the URL came from, which is what such a failure needs.
    if (flags.format == Format::kJson) {
      (void)WriteAll(1, InspectJson(g, result, shown_list_url, flags.workflow, flags.diagram,
                                    ConfigJson(provenance)));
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
    ArgoManifest manifest =
        InspectArgoManifest(handoff::BuildManifest(g, result, flags.workflow, argo));
    for (const auto& line : manifest.lines) Say(line);
    if (manifest.exit_status != kExitLoaded) return manifest.exit_status;
    document = std::move(manifest.yaml);
  } else {
    size_t nodes = 0;
    document = flags.format == Format::kDot ? GraphDot(g, result.report, flags.workflow, &nodes)
                                            : InspectJson(g, result, shown_list_url, flags.workflow,
                                                          flags.diagram, ConfigJson(provenance));
    if (nodes > kGraphvizNodeWarning) {
      Say("the graph has " + std::to_string(nodes) + " nodes: Graphviz's dot may not cope with " +
              "more than " + std::to_string(kGraphvizNodeWarning) +
              " (it can run out of memory); try sfdp -Tsvg, or read the JSON report (--format "
              "json)",
          LineKind::kWarning);
    }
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
