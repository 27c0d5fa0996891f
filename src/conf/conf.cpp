#include "conf/conf.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "conf/layers.h"

namespace plek::conf {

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

namespace {

constexpr std::string_view kCatalogKey = "plek-catalog";
constexpr std::string_view kLogLevelKey = "loglevel";
// A file may hold a large value: only these members of it are kept.
constexpr std::string_view kKeys[] = {kCatalogKey, kLogLevelKey};

}  // namespace

void Resolve(const Sources& sources, logging::DefaultLogger& log, Config* out) {
  json::Value environment =
      EnvironmentLayer(sources.environment, std::string(kEnvironmentPrefix) + kEnvironmentSeparator,
                       kEnvironmentSeparator);

  std::vector<json::Value> layers;  // lowest priority first
  json::Value file;
  if (FileLayer(sources.system_file, kKeys, &file).ok()) {
    log.Informational("Config file found : " + sources.system_file);
    layers.push_back(std::move(file));
  }
  file = json::Value();
  if (FileLayer(sources.local_file, kKeys, &file).ok()) {
    log.Informational("Local config file found " + sources.local_file +
                      ", overriding default file");
    layers.push_back(std::move(file));
  }
  if (layers.empty()) log.Informational("No config file found, using env");
  layers.push_back(std::move(environment));

  out->PlekCatalogUrl = LookupText(layers, kCatalogKey, kDefaultCatalogUrl);
  out->Logs = LookupText(layers, kLogLevelKey, kDefaultLogLevel);
}

}  // namespace plek::conf
