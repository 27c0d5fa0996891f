// plek-scheduler: loads one workflow from the catalog into memory and then idles.
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/write_all.h"
#include "conf/conf.h"
#include "graph/graph.h"
#include "http/global_init.h"
#include "http/url.h"
#include "logging/console_logger.h"
#include "run/run_sequence.h"
#include "run/terminal_text.h"
#include "service/notify.h"

namespace plek {
namespace {

constexpr char kFatalMessage[] =
    "Failed to get the workspaces list, check api url and that api server is up : ";

// The entry module's console logger, built at the first step of the run.
std::optional<logging::ConsoleLogger> log;

// Blocks until a signal ends the process. The default dispositions stay in place, so SIGTERM and
// SIGINT end it; a signal that is caught or ignored only wakes it.
[[noreturn]] void Idle() {
  for (;;) ::pause();
}

[[noreturn]] void Run() {
  log.emplace(1);

  run::RunOptions options;
  options.catalog_url = conf::GetConfig().PlekCatalogUrl;
  options.output_dir = run::kOutputDir;
  options.diagram_path = graph::kDiagramFileName;
  options.load_missing_workflow = true;
  options.release_workspaces = true;

  run::RunHooks hooks;
  hooks.listed = [](const graph::WorkspaceList& workspaces) {
    // Names come from the catalog: on a terminal they must not be able to drive it, and in the
    // journal a line break must not forge an entry.
    const bool escape = run::NeedsEscapes(2, ::getenv("JOURNAL_STREAM"));
    for (const auto& [name, document] : workspaces) {
      // Nowhere to report a failed write to.
      (void)WriteAll(2, (escape ? run::EscapeControlBytes(name) : name) + "\n");
    }
  };
  hooks.output_dir_created = [] { log->Info("Created argo_workflows/"); };

  // A failed set-up shows as the list request's failure below, which is fatal.
  (void)http::GlobalInit();

  graph::Graph g;
  run::RunResult result;
  if (!run::RunOnce(options, hooks, &g, &result).ok()) {
    // The URL may carry a password: the line shows everything but that.
    log->Fatal(kFatalMessage + http::RedactPassword(options.catalog_url));
  }
  // What the load reports is for the inspector; the service says nothing about it. A supervisor
  // that waits for the load learns of it here; without one nothing is sent.
  (void)service::NotifyReady(options.workflow, g.Computings.size() + g.Datacenters.size() +
                                                   g.Datas.size() + g.Storages.size());
  // The released list's many small blocks stay with the allocator unless handed back.
  ::malloc_trim(0);
  Idle();
}

}  // namespace
}  // namespace plek

int main() { plek::Run(); }
