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

void Resolve(const Sources& sources, logging::DefaultLogger& log, Config* out) {
  json::Value environment =
      EnvironmentLayer(sources.environment, std::string(kEnvironmentPrefix) + kEnvironmentSeparator,
                       kEnvironmentSeparator);

  std::vector<json::Value> layers;  // lowest priority first
  json::Value file;
  if (FileLayer(sources.system_file, &file).ok()) {
    log.Informational("Config file found : " + sources.system_file);
    layers.push_back(std::move(file));
  }
  file = json::Value();
  if (FileLayer(sources.local_file, &file).ok()) {
    log.Informational("Local config file found " + sources.local_file +
                      ", overriding default file");
    layers.push_back(std::move(file));
  }
  if (layers.empty()) log.Informational("No config file found, using env");
  layers.push_back(std::move(environment));

  out->PlekCatalogUrl = LookupText(layers, "plek-catalog", kDefaultCatalogUrl);
  out->Logs = LookupText(layers, "loglevel", kDefaultLogLevel);
}

}  // namespace plek::conf
