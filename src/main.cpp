// plek-scheduler: loads one workflow from the catalog into memory and then idles.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/write_all.h"
#include "conf/conf.h"
#include "graph/graph.h"
#include "http/http_query.h"
#include "http/url.h"
#include "logging/console_logger.h"
#include "service/notify.h"

namespace plek {
namespace {

constexpr char kOutputDir[] = "./argo_workflows/";
constexpr mode_t kOutputDirMode = 0755;
constexpr char kWorkflow[] = "test-alpr";
constexpr char kFatalMessage[] =
    "Failed to get the workspaces list, check api url and that api server is up : ";

// The entry module's console logger, built at the first step of the run.
std::optional<logging::ConsoleLogger> log;

// Makes the directory only when it is truly absent: anything else of that name is left alone.
void EnsureOutputDir() {
  struct stat st;
  if (::stat(kOutputDir, &st) == 0 || errno != ENOENT) return;
  if (::mkdir(kOutputDir, kOutputDirMode) == 0) log->Info("Created argo_workflows/");
}

// Blocks until a signal ends the process. The default dispositions stay in place, so SIGTERM and
// SIGINT end it; a signal that is caught or ignored only wakes it.
[[noreturn]] void Idle() {
  for (;;) ::pause();
}

[[noreturn]] void Run() {
  log.emplace(1);

  const std::string url = conf::GetConfig().PlekCatalogUrl;
  graph::Graph g;

  // A failed set-up shows as the list request's failure below, which is fatal.
  (void)http::GlobalInit();

  graph::WorkspaceList workspaces;
  if (!g.GetGraphList(url, &workspaces).ok()) {
    // The URL may carry a password: the line shows everything but that.
    log->Fatal(kFatalMessage + http::RedactPassword(url));
  }

  for (const auto& [name, document] : workspaces) {
    (void)WriteAll(2, name + "\n");  // nowhere to report a failed write to
  }

  EnsureOutputDir();

  const auto it = workspaces.find(kWorkflow);
  (void)g.LoadFrom(it == workspaces.end() ? std::string_view() : std::string_view(it->second));

  // A supervisor that waits for the load learns of it here; without one nothing is sent.
  (void)service::NotifyReady(
      kWorkflow, g.Computings.size() + g.Datacenters.size() + g.Datas.size() + g.Storages.size());
  Idle();
}

}  // namespace
}  // namespace plek

int main() { plek::Run(); }
