// The settings of the hand-off that a user chooses: where the manifest's pods run and as whom, and
// how the manifest is named. One row per setting names its configuration key, the inspector's flag
// and the Kubernetes rule its value must meet, so that the service, the inspector and their
// documentation read them alike.
//
// Pure functions and plain values; safe from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/status.h"

namespace plek::handoff {

// The extended resource that a GPU count asks for when nobody names another.
inline constexpr char kDefaultGpuResource[] = "nvidia.com/gpu";

struct ArgoSettings {
  std::string node_label{};       // The node label that selects a datacenter; empty for none.
  std::string service_account{};  // spec.serviceAccountName; empty for the namespace's default.
  std::string kube_namespace{};   // metadata.namespace; empty for the submitter's.
  std::string name{};             // A fixed metadata.name; empty for generateName.
  std::string gpu_resource = kDefaultGpuResource;
};

struct ArgoSettingRow {
  const char* key;   // The configuration key, "argo-namespace".
  const char* flag;  // The inspector's flag, "--namespace".
  const char* rule;  // What a value must be, for error lines: "a DNS-1123 label".
  std::string ArgoSettings::*field;
  bool (*valid)(std::string_view value);  // Never called with an empty value.
};

// Every setting, in the order the documentation lists them.
const std::array<ArgoSettingRow, 5>& ArgoSettingTable();

// Checks `value` for `row`: an empty value always passes (the setting's default then holds, and
// for the GPU resource the caller puts kDefaultGpuResource). Fails with
// "<what> "<value>" is not <rule>", `what` being the caller's name for the setting (its key or
// its flag).
[[nodiscard]] Status CheckArgoSetting(const ArgoSettingRow& row, std::string_view what,
                                      std::string_view value);

}  // namespace plek::handoff
