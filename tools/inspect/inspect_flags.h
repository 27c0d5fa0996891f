// The inspector's command line:
//   plek-inspect [--format json|dot|argo] [--node-label KEY] [--strict] [--diagram FILE]
//                [WORKFLOW]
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
  std::string diagram;         // Empty: no diagram file.
  handoff::ArgoSettings argo;  // The hand-off flags, with --format argo only.
  std::string workflow = "test-alpr";
};

// The usage text, ending with a newline.
std::string Usage();

// The usage's synopsis, its first paragraph, on one line: "usage: plek-inspect [--format ...]
// ... [WORKFLOW]".
std::string UsageLine();

// Reads `args` (without the program name) into `*flags`. "--help" and "--version" stop the
// reading. "--name=value" is taken as "--name value"; "--" ends the options. Fails with a one-line
// text for an unknown option, a missing or bad option value, a second workflow, or --node-label
// without --format argo.
[[nodiscard]] Status ParseInspectFlags(const std::vector<std::string>& args, InspectFlags* flags);

}  // namespace plek::inspect
