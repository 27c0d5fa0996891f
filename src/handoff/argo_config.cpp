#include "handoff/argo_config.h"

namespace plek::handoff {

ArgoSettings ArgoSettingsFromValues(const std::map<std::string, std::string, std::less<>>& values) {
  ArgoSettings settings;
  for (const ArgoSettingRow& row : ArgoSettingTable()) {
    const auto it = values.find(row.key);
    if (it != values.end() && !it->second.empty()) settings.*row.field = it->second;
  }
  return settings;
}

Status CheckArgoSettings(const ArgoSettings& settings, bool by_key) {
  for (const ArgoSettingRow& row : ArgoSettingTable()) {
    if (Status s = CheckArgoSetting(row, by_key ? row.key : row.flag, settings.*row.field);
        !s.ok()) {
      return s;
    }
  }
  return Status();
}

std::vector<const ArgoSettingRow*> OverlayArgoSettings(const ArgoSettings& over,
                                                       ArgoSettings* settings) {
  std::vector<const ArgoSettingRow*> taken;
  for (const ArgoSettingRow& row : ArgoSettingTable()) {
    if ((over.*row.field).empty()) continue;
    settings->*row.field = over.*row.field;
    taken.push_back(&row);
  }
  return taken;
}

}  // namespace plek::handoff
