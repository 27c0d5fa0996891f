/*
 * Ties each setting's key, flag and ArgoSettings member to the argo_names.h predicate that checks
 * it, so the wording of a rule and its predicate must change together.
 */
#include "handoff/argo_settings.h"

#include "handoff/argo_names.h"

namespace plek::handoff {

const std::array<ArgoSettingRow, 5>& ArgoSettingTable() {
  // Built on the first call and kept, so the returned reference stays valid; another row means
  // raising the 5 everywhere.
  static const std::array<ArgoSettingRow, 5> kTable = {{
      {"argo-node-label", "--node-label", "a Kubernetes label key", &ArgoSettings::node_label,
       &IsLabelKey},
      {"argo-service-account", "--service-account", "a DNS-1123 subdomain (a service account)",
       &ArgoSettings::service_account, &IsDnsSubdomain},
      {"argo-namespace", "--namespace", "a DNS-1123 label (a namespace)",
       &ArgoSettings::kube_namespace, &IsDnsLabel},
      {"argo-name", "--name", "a DNS-1123 subdomain of at most 63 bytes (a workflow's name)",
       &ArgoSettings::name, &IsWorkflowName},
      {"argo-gpu-resource", "--gpu-resource",
       "an extended resource name with a domain (nvidia.com/gpu)", &ArgoSettings::gpu_resource,
       &IsExtendedResourceName},
  }};
  return kTable;
}

Status CheckArgoSetting(const ArgoSettingRow& row, std::string_view what, std::string_view value) {
  // The empty test comes first because these predicates refuse empty text.
  if (value.empty() || row.valid(value)) return Status();
  std::string message(what);
  message += " \"";
  message += value;
  message += "\" is not ";
  message += row.rule;
  return Status::Error(std::move(message));
}

}  // namespace plek::handoff
