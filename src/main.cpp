// plek-scheduler: loads one workflow from the catalog into memory and then idles.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/write_all.h"
#include "conf/conf.h"
#include "graph/graph.h"
#include "handoff/argo_config.h"
#include "handoff/manifest.h"
#include "handoff/manifest_file.h"
#include "http/outcome.h"
#include "http/url.h"
#include "logging/console_logger.h"
#include "run/list_failure.h"
#include "run/run_sequence.h"
#include "run/terminal_text.h"
#include "service/journal_entry.h"
#include "service/notify.h"
#include "service/progress_notifier.h"
#include "service/status_messages.h"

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

// Holds back the signals that end the service while it lives, so that an end cannot come between
// a temporary file's creation and its rename or removal; one that came meanwhile acts when it
// goes.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    ::sigemptyset(&ending);
    for (const int sig : {SIGHUP, SIGINT, SIGTERM}) ::sigaddset(&ending, sig);
    ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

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

  graph::Graph g;
  // A supervisor is told how the start goes; without one nothing is sent, and nothing else
  // changes either way. Each step extends its start timeout by as long as the next request may
  // take, plus the interval by which an update may be held back.
  const bool supervised = service::Supervised();
  const std::chrono::microseconds extend =
      service::RequestBound(g.ws.limits()) + service::kProgressInterval;
  service::LoadProgressNotifier progress(options.workflow, extend);
  if (supervised) {
    hooks.listing = [extend] { (void)service::Notify(service::ListingMessage(extend)); };
    hooks.loading = [&progress](size_t handled, size_t total) { progress.Update(handled, total); };
  }

  run::RunResult result;
  if (const Status s = run::RunOnce(options, hooks, &g, &result); !s.ok()) {
    const std::string cause = run::ListFailureCause(
        run::ListTargetOf(options.catalog_url, conf::GetConfig().PlekCatalogOrigin,
                          result.list_request),
        s);
    const int err = run::ListFailureErrno(result.list_request);
    if (supervised) (void)service::Notify(service::FailureMessage(cause, err));
    // Under the journal the fixed fatal line below is all its entries would hold: the cause goes
    // there as an entry of its own.
    const char* journal_stream = ::getenv("JOURNAL_STREAM");
    if (run::IsJournalStream(1, journal_stream) || run::IsJournalStream(2, journal_stream)) {
      (void)service::SendJournalEntry(
          service::FatalCauseEntry(cause, err, http::RedactPassword(options.catalog_url)));
    }
    // The URL may carry a password: the line shows everything but that.
    log->Fatal(kFatalMessage + http::RedactPassword(options.catalog_url));
  }
  // The hand-off, whole or not at all, before anyone is told the load is done; like the load's
  // report it is told only to the supervisor.
  handoff::HandOver handed;
  {
    // Scoped: a manifest as large as the workflow is not kept while the service idles.
    const handoff::Manifest manifest = handoff::BuildManifest(
        g, result, options.workflow, handoff::ArgoSettingsFromValues(conf::GetConfig().Argo));
    EndingSignalsHeld held;
    handed = handoff::HandOverManifest(options.output_dir, options.workflow, manifest);
  }
  // What the load reports is for the inspector; the service says nothing about it on its
  // outputs.
  if (supervised) {
    service::LoadSummary summary;
    summary.workflow = options.workflow;
    summary.list_status = result.list_request.status;
    summary.workflow_found = result.workflow_found;
    summary.loaded = g.ComponentCount();
    summary.total = result.report.components.size();
    summary.argo = handed.clause;
    for (const auto& c : result.report.components) {
      if (c.outcome == graph::ComponentOutcome::kLoaded && c.request &&
          !http::IsSuccess(c.request->status)) {
        ++summary.answered[c.request->status];
      }
    }
    if (conf::GetConfig().PlekCatalogOrigin == conf::kDefaultOrigin) {
      summary.default_url = options.catalog_url;
    }
    // The proxy the transport chose for the list; the components' requests go the same way.
    const http::Outcome& list = result.list_request;
    summary.proxy = http::RedactPassword(list.proxy);
    if (list.proxy_variable != nullptr) summary.proxy_variable = list.proxy_variable;
    (void)service::Notify(service::ReadyMessage(summary));
  }
  // The released list's many small blocks stay with the allocator unless handed back.
  ::malloc_trim(0);
  Idle();
}

}  // namespace
}  // namespace plek

int main() { plek::Run(); }
