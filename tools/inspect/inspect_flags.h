// The inspector's command line:
//   plek-inspect [--format json|dot|argo] [--node-label KEY] [--namespace NS]
//                [--service-account NAME] [--name NAME] [--gpu-resource NAME] [--strict]
//                [--diagram FILE] [WORKFLOW]
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "handoff/argo_settings.h"

namespace plek::inspect {

enum class Format { kJson, kDot, kArgo };

struct InspectFlags {
  bool help = false;
  bool version = false;
  Format format = Format::kJson;
  bool strict = false;
  std::string diagram;  // Empty: no diagram file.
  // The hand-off flags, with --format argo only; a setting no flag gave is empty, the GPU resource
  // too, so that the configured one holds.
  handoff::ArgoSettings argo{.gpu_resource = {}};
  std::string workflow = "test-alpr";
};

// The usage text, ending with a newline.
std::string Usage();

// The usage's synopsis, its first paragraph, on one line: "usage: plek-inspect [--format ...]
// ... [WORKFLOW]".
std::string UsageLine();

// Reads `args` (without the program name) into `*flags`. "--help" and "--version" stop the
// reading. "--name=value" is taken as "--name value"; "--" ends the options. Fails with a one-line
// text for an unknown option, a missing or bad option value (a hand-off flag's value is checked
// by its row of handoff::ArgoSettingTable), a second workflow, or a hand-off flag without
// --format argo.
[[nodiscard]] Status ParseInspectFlags(const std::vector<std::string>& args, InspectFlags* flags);

}  // namespace plek::inspect
