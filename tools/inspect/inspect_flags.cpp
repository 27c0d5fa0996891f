#include "inspect_flags.h"

#include <optional>
#include <string_view>

#include "handoff/argo_settings.h"

namespace plek::inspect {
namespace {

// The hand-off setting that `flag` sets; null for another flag.
const handoff::ArgoSettingRow* ArgoFlag(std::string_view flag) {
  for (const auto& row : handoff::ArgoSettingTable()) {
    if (flag == row.flag) return &row;
  }
  return nullptr;
}

}  // namespace

std::string Usage() {
  return "usage: plek-inspect [--format json|dot|argo] [--node-label KEY] [--namespace NS]\n"
         "                    [--service-account NAME] [--name NAME] [--gpu-resource NAME]\n"
         "                    [--strict] [--diagram FILE] [WORKFLOW]\n"
         "\n"
         "Loads WORKFLOW (default test-alpr) from the catalog as plek-scheduler does, with the\n"
         "same configuration, and prints it on standard output. Why a request failed or a\n"
         "component is missing goes to standard error, one line each.\n"
         "\n"
         "  --format json   the loaded graph and a load report as JSON (the default)\n"
         "  --format dot    the loaded graph as a Graphviz graph, for `dot -Tsvg`\n"
         "  --format argo   an Argo Workflow manifest (YAML) of the loaded workflow, for\n"
         "                  `argo submit`; nothing is printed, and the exit status is 3, when\n"
         "                  the workflow cannot run as it stands\n"
         "  --node-label KEY  with --format argo: run each task placed in a datacenter on the\n"
         "                  nodes whose label KEY is the datacenter's acronym\n"
         "  --namespace NS  with --format argo: the manifest's metadata.namespace\n"
         "  --service-account NAME  with --format argo: the pods' service account\n"
         "  --name NAME     with --format argo: a fixed metadata.name instead of generateName\n"
         "  --gpu-resource NAME  with --format argo: the resource a GPU count asks for\n"
         "                  (default nvidia.com/gpu)\n"
         "  --strict        exit 3 when a component was left out, skipped or mismatched, or a\n"
         "                  link names a missing component\n"
         "  --diagram FILE  write the workflow's unescaped diagram to FILE (nothing is written\n"
         "                  otherwise)\n"
         "  -h, --help      print this text\n"
         "  --version       print the version\n"
         "\n"
         "exit status: 0 loaded; 1 the workspace list request failed; 2 usage error or no such\n"
         "workflow; 3 with --strict, something was left out, and with --format argo, the workflow\n"
         "cannot run as it stands.\n";
}

std::string UsageLine() {
  const std::string usage = Usage();
  std::string line;
  for (const char c : std::string_view(usage).substr(0, usage.find("\n\n"))) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (line.empty() || line.back() == ' ')) continue;
    line += blank ? ' ' : c;
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

Status ParseInspectFlags(const std::vector<std::string>& args, InspectFlags* flags) {
  InspectFlags out;
  bool have_workflow = false;
  bool options_done = false;
  std::string argo_flag;  // The first hand-off flag given.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      if (have_workflow) return Status::Error("more than one workflow given: \"" + arg + "\"");
      out.workflow = arg;
      have_workflow = true;
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "-h") arg = "--help";
    std::optional<std::string> inline_value;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const handoff::ArgoSettingRow* argo_row = ArgoFlag(arg);
    const bool takes_value = arg == "--format" || arg == "--diagram" || argo_row != nullptr;
    if (!takes_value && arg != "--help" && arg != "--version" && arg != "--strict") {
      return Status::Error("unknown option " + arg);
    }
    if (!takes_value && inline_value) return Status::Error("option " + arg + " takes no value");
    if (arg == "--help" || arg == "--version") {
      (arg == "--help" ? out.help : out.version) = true;
      *flags = out;
      return Status();
    }
    if (arg == "--strict") {
      out.strict = true;
      continue;
    }
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Status::Error("missing value after " + arg);
    }
    if (arg == "--format") {
      if (value == "json") {
        out.format = Format::kJson;
      } else if (value == "dot") {
        out.format = Format::kDot;
      } else if (value == "argo") {
        out.format = Format::kArgo;
      } else {
        return Status::Error("unknown format \"" + value + "\" (json, dot or argo)");
      }
    } else if (argo_row != nullptr) {
      if (value.empty()) return Status::Error(arg + " needs a value");
      if (Status s = handoff::CheckArgoSetting(*argo_row, arg, value); !s.ok()) return s;
      out.argo.*argo_row->field = value;
      if (argo_flag.empty()) argo_flag = arg;
    } else {
      if (value.empty()) return Status::Error("--diagram needs a file name");
      out.diagram = value;
    }
  }
  if (!argo_flag.empty() && out.format != Format::kArgo) {
    return Status::Error(argo_flag + " needs --format argo");
  }
  *flags = out;
  return Status();
}

}  // namespace plek::inspect
