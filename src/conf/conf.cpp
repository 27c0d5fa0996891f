#include "conf/conf.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "conf/layers.h"

namespace plek::conf {
namespace {

constexpr char kCatalogKey[] = "plek-catalog";
constexpr char kLogLevelKey[] = "loglevel";
constexpr KeySpec kKeys[] = {
    {kCatalogKey, "PLEKSCHEDULER__PLEK-CATALOG", kDefaultCatalogUrl},
    {kLogLevelKey, "PLEKSCHEDULER__LOGLEVEL", kDefaultLogLevel},
    {kArgoKeys[0], "PLEKSCHEDULER__ARGO-NODE-LABEL", ""},
    {kArgoKeys[1], "PLEKSCHEDULER__ARGO-SERVICE-ACCOUNT", ""},
    {kArgoKeys[2], "PLEKSCHEDULER__ARGO-NAMESPACE", ""},
    {kArgoKeys[3], "PLEKSCHEDULER__ARGO-NAME", ""},
    {kArgoKeys[4], "PLEKSCHEDULER__ARGO-GPU-RESOURCE", kDefaultArgoGpuResource},
};
// A file may hold a large value: only these members of it are kept.
constexpr std::string_view kReadKeys[] = {kCatalogKey,  kLogLevelKey, kArgoKeys[0], kArgoKeys[1],
                                          kArgoKeys[2], kArgoKeys[3], kArgoKeys[4]};

}  // namespace

Config& GetConfig() {
  // Leaked on purpose: it must outlive every static destructor that might still read it.
  static Config* const instance = new Config();
  return *instance;
}

Sources ProcessSources() {
  Sources sources;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    sources.environment.emplace_back(*entry);
  }
  return sources;
}

void Resolve(const Sources& sources, logging::DefaultLogger& log, Config* out) {
  Resolve(
      sources, [&log](std::string_view message) { log.Informational(message); }, out, nullptr);
}

void Resolve(const Sources& sources, const std::function<void(std::string_view)>& say, Config* out,
             Provenance* provenance) {
  const std::string full_prefix = std::string(kEnvironmentPrefix) + kEnvironmentSeparator;
  json::Value environment =
      EnvironmentLayer(sources.environment, full_prefix, kEnvironmentSeparator);

  // Both files as found, used or not; a usable one is copied into `layers` below, and kept here
  // for the account of its members.
  FileFinding files[2] = {{sources.system_file, nullptr, {}}, {sources.local_file, nullptr, {}}};
  json::Value file_layers[2];
  for (int i = 0; i < 2; ++i) {
    if (!FileLayer(files[i].path, kReadKeys, &file_layers[i], &files[i].problem).ok()) continue;
    files[i].layer = &file_layers[i];
    say(i == 0 ? "Config file found : " + files[i].path
               : "Local config file found " + files[i].path + ", overriding default file");
  }

  std::vector<json::Value> layers;  // lowest priority first
  std::vector<std::string> origins;
  for (int i = 0; i < 2; ++i) {
    if (files[i].layer == nullptr) continue;
    layers.push_back(file_layers[i]);
    origins.push_back("file " + files[i].path);
  }
  if (layers.empty()) say("No config file found, using env");
  layers.push_back(std::move(environment));
  origins.emplace_back("environment");

  out->PlekCatalogUrl = LookupText(layers, kCatalogKey, kDefaultCatalogUrl);
  out->Logs = LookupText(layers, kLogLevelKey, kDefaultLogLevel);
  out->Argo.clear();
  for (const KeySpec& k : kKeys) {
    if (k.key.starts_with("argo-")) {
      out->Argo.emplace(std::string(k.key), LookupText(layers, k.key, k.default_text));
    }
  }
  // The account is small; the service keeps only where the catalog URL came from.
  Provenance account = Account(kKeys, files, layers, origins, sources.environment, full_prefix);
  out->PlekCatalogOrigin = account.keys[0].origin;
  if (provenance != nullptr) *provenance = std::move(account);
}

}  // namespace plek::conf
