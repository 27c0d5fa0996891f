// The Argo Workflow that a loaded workflow becomes: one DAG task and one container template per
// computing component, waiting for each other along the workflow's links, with the inputs,
// outputs and placement that data, storage and datacenter components give. What would make the
// manifest less than whole, or one the engine refuses, is a problem instead.
//
// Pure functions and plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "graph/graph_fwd.h"
#include "graph/load_report.h"
#include "handoff/argo_groups.h"
#include "handoff/argo_settings.h"

namespace plek::handoff {

// Annotation keys of the manifest. Their values are the workflow's own texts, verbatim.
inline constexpr char kWorkflowAnnotation[] = "plek-scheduler/workflow";
// The engine's own annotation for the title its UI shows.
inline constexpr char kTitleAnnotation[] = "workflows.argoproj.io/title";
// The label that finds a workflow's runs (`argo list -l`): the workflow's name as a label value.
inline constexpr char kWorkflowLabel[] = "plek-scheduler/workflow";
// What stands in for a workflow name that leaves nothing as a label.
inline constexpr char kFallbackName[] = "workflow";
inline constexpr char kComponentAnnotation[] = "plek-scheduler/component";
inline constexpr char kDatacenterAnnotation[] = "plek-scheduler/datacenter";
// The DAG template's name; task templates never take it.
inline constexpr char kEntrypoint[] = "main";
// The one container of each task's pod.
inline constexpr char kContainerName[] = "main";
// generateName's label, with room left for the "-" and the five characters the engine adds.
inline constexpr size_t kMaxGenerateLabel = 57;

struct ArgoEnv {
  std::string name;
  std::string value;
};

struct ArgoPort {
  uint32_t number = 0;   // 1 to 65535.
  std::string protocol;  // "TCP", "UDP" or "SCTP".
};

struct ArgoTask {
  std::string key;   // The component's key, verbatim.
  std::string name;  // Its task's and its template's name (see TaskLabel).
  std::string image;
  std::string command;  // Empty: the image's own.
  std::vector<std::string> args;
  std::vector<ArgoEnv> env;  // Environment entries, then inputs, then outputs.
  std::vector<ArgoPort> ports;
  uint32_t cpus = 0;    // Each of the three: 0 for none asked.
  uint32_t ram_mb = 0;  // Megabytes.
  uint32_t gpus = 0;
  // Names of the tasks it waits for, in document order; in a group, those of its group.
  std::vector<std::string> dependencies;
  std::string datacenter;     // The acronym it runs at; empty for anywhere.
  std::string template_name;  // The container template it runs; empty: its own, named `name`.
};

struct ArgoWorkflow {
  std::string name;           // The workflow's own name, verbatim.
  std::string generate_name;  // Its label and "-".
  std::string label_value;    // Its name as a label value (LabelValue), never empty.
  ArgoSettings settings;      // As the options gave them.
  std::vector<ArgoTask> tasks;
  std::vector<ArgoTemplate> templates;  // Empty: one for each task.
  std::vector<ArgoGroup> groups;        // Empty: the tasks run straight in the entrypoint's DAG.
};

struct ArgoProblem {
  // One line, without a line break, naming the component, link or cycle.
  std::string line;
  // True when the load's own diagnosis already says it (a component the load lost or got wrong,
  // a link end naming no component), so it need not be said twice.
  bool said_by_load = false;
};

struct ArgoOptions {
  std::string workflow{};  // The workflow's name.
  ArgoSettings settings{};
  ArgoLimits limits{};
};

// Reads one "Ports" entry: "8080", "8080/tcp", "53/udp", "9/sctp" (protocol in any case, TCP when
// none). Fails, saying why, for a number outside 1-65535, a text that is no number, or another
// protocol.
[[nodiscard]] Status ParseArgoPort(std::string_view text, ArgoPort* port);

// Reads one "Environment" entry "NAME=VALUE", split at the first "=". Fails, saying why, when
// there is no "=" or no name before it.
[[nodiscard]] Status ParseArgoEnv(std::string_view text, ArgoEnv* env);

// The workflow that `g` (loaded once, with `report` its load report) becomes, in `*workflow`, or
// every reason it cannot be whole in `*problems` (cleared first), and then `*workflow` is
// unspecified. The problems: a load that left components or links out past its bounds; a
// computing component that the load left out, skipped, or got with a status other than 2xx or a
// record or overlay that does not fit; none at all; one without an image, or with blanks around
// it; a Command with a blank; a port or environment entry that cannot be written (a name not
// every cluster takes included); a text that lands in a template and holds a tag the engine acts
// on (see EngineTag); a link end naming no component or several; tasks waiting for each other in
// a circle; a task placed in two datacenters, or in one without an acronym (with a node label:
// one that is no label value); two environment entries, inputs or outputs of one task that give
// the same variable name; more templates than the engine takes (argo_layout.h).
void BuildArgoWorkflow(const graph::Graph& g, const graph::LoadReport& report,
                       const ArgoOptions& options, ArgoWorkflow* workflow,
                       std::vector<ArgoProblem>* problems);

}  // namespace plek::handoff
