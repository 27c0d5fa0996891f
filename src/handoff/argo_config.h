// The hand-off settings as the configuration gives them, checked row by row, and the inspector's
// flags laid over them: one place for where each setting comes from.
//
// Pure functions; safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"
#include "handoff/argo_settings.h"

namespace plek::handoff {

// The settings in `values`, by configuration key (conf::Config::Argo). A key that is absent or
// empty leaves the setting's default: none, or kDefaultGpuResource. Unchecked.
ArgoSettings ArgoSettingsFromValues(const std::map<std::string, std::string, std::less<>>& values);

// Checks each setting of `settings` by its row, in table order, naming a bad one by its
// configuration key (`by_key`) or its flag; the first bad one fails.
[[nodiscard]] Status CheckArgoSettings(const ArgoSettings& settings, bool by_key);

// Lays the settings of `over` that are not empty over `*settings`; returns the rows it took.
// `over` holds only what was given: an unset setting is empty there, the GPU resource included.
std::vector<const ArgoSettingRow*> OverlayArgoSettings(const ArgoSettings& over,
                                                       ArgoSettings* settings);

}  // namespace plek::handoff
