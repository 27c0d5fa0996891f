// Config: the settings of the process, resolved once at start from the environment over two
// optional JSON files, with built-in defaults for what no source sets.
//
// The process resolves the one Config during static initialisation (startup.cpp), before main;
// afterwards it is only read. GetConfig is safe from any thread; the fields are not locked, so
// only resolution writes them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "conf/provenance.h"
#include "logging/default_logger.h"

namespace plek::conf {

struct Config {
  std::string PlekCatalogUrl;  // base URL of the catalog service, key "plek-catalog"
  std::string Logs;            // log level text, key "loglevel"; stored only
  // Where PlekCatalogUrl came from, as KeyOrigin::origin names it (kDefaultOrigin when no source
  // set it), for the causes that name the URL.
  std::string PlekCatalogOrigin{};
  // The hand-off settings by key ("argo-namespace"), each as resolved: every key of
  // kArgoKeys is there. Unchecked: what a value must be is the hand-off's to say.
  std::map<std::string, std::string, std::less<>> Argo{};
};

// The hand-off's keys, with their variables; each defaults to empty but the GPU resource.
inline constexpr std::string_view kArgoKeys[] = {
    "argo-node-label", "argo-service-account", "argo-namespace", "argo-name", "argo-gpu-resource"};
inline constexpr std::string_view kDefaultArgoGpuResource = "nvidia.com/gpu";

// The trailing "/" is deliberate: request paths are joined to the base URL with nothing in
// between, so the base must end where the catalog's paths begin.
inline constexpr std::string_view kDefaultCatalogUrl = "https://localhost:49618/";
inline constexpr std::string_view kDefaultLogLevel = "info";

inline constexpr std::string_view kEnvironmentPrefix = "PLEKSCHEDULER_";
inline constexpr char kEnvironmentSeparator = '_';
inline constexpr std::string_view kSystemFile = "/etc/plek/scheduler.json";
inline constexpr std::string_view kLocalFile = "./conf/local_scheduler.json";

// The one Config of the process, created empty by the first call and never freed; every call
// returns the same record.
Config& GetConfig();

// What resolution reads.
struct Sources {
  // "NAME=value" entries, in environment order.
  std::vector<std::string> environment;
  std::string system_file = std::string(kSystemFile);
  std::string local_file = std::string(kLocalFile);
};

// The real sources: the process environment as it is now and the fixed paths.
Sources ProcessSources();

// Fills `*out` from `sources`, logging at the informational level of `log` which files were found
// (naming the paths as given), or that neither was. With both files the local file overrides the
// system file, and the environment decides over both. Never fails: a file that cannot be used
// counts as absent.
void Resolve(const Sources& sources, logging::DefaultLogger& log, Config* out);

// As above, with each found-message handed to `say` instead of a logger, and, when `provenance`
// is not null, where each key's value came from and what was wrong with the sources written to
// it.
void Resolve(const Sources& sources, const std::function<void(std::string_view)>& say, Config* out,
             Provenance* provenance);

}  // namespace plek::conf
