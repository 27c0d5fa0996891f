#include "handoff/argo_workflow.h"

#include <charconv>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "base/ascii.h"
#include "graph/graph.h"
#include "handoff/argo_flow.h"
#include "handoff/argo_layout.h"
#include "handoff/argo_names.h"
#include "handoff/argo_text.h"
#include "http/outcome.h"
#include "run/terminal_text.h"

namespace plek::handoff {
namespace {

using graph::ComponentOutcome;
using graph::ComponentReport;

// A workflow text quoted for a one-line message.
std::string Shown(std::string_view text) {
  std::string shown = "\"";
  shown += run::EscapeControlBytes(text);
  shown += '"';
  return shown;
}

std::string Computing(std::string_view key) { return "computing " + Shown(key); }

using catalog::ResourceKind;
using graph::ComponentKey;

// The components of each workflow key, in load order: the index the passes find records by.
using ComponentsOfKey = std::map<std::string, std::vector<ComponentKey>>;

ComponentsOfKey IndexKeys(const graph::Graph& g) {
  ComponentsOfKey index;
  g.ForEachList([&index](ResourceKind kind, const auto& list) {
    for (size_t i = 0; i < list.size(); ++i) index[list[i].ID].push_back({kind, i});
  });
  return index;
}

void LoadProblems(const graph::LoadReport& report, std::vector<ArgoProblem>* problems) {
  // Past a bound the rest is left out: tasks or the links that order them would be missing.
  if (!report.components_error.empty()) {
    problems->push_back({"the load left components out (" +
                             run::EscapeControlBytes(report.components_error) +
                             "): the manifest would miss their tasks",
                         true});
  }
  if (!report.links_error.empty()) {
    problems->push_back({"the load left links out (" + run::EscapeControlBytes(report.links_error) +
                             "): the manifest would miss what they order",
                         true});
  }
  for (const ComponentReport& c : report.components) {
    if (c.kind != catalog::ResourceKind::kComputing) continue;
    const std::string who = Computing(c.workflow_id);
    if (c.outcome == ComponentOutcome::kSkipped) {
      problems->push_back({who + " was skipped by the load: no task can be made of it", true});
    } else if (c.outcome == ComponentOutcome::kLeftOut) {
      problems->push_back({who + " was left out by the load: no task can be made of it", true});
    } else if (c.request && !http::IsSuccess(c.request->status)) {
      problems->push_back(
          {who + "'s record was answered with status " + std::to_string(c.request->status), true});
    } else if (!c.answer_decode.ok() || !c.overlay_decode.ok()) {
      problems->push_back({who + "'s record or the workflow's values for it do not fit", true});
    }
  }
}

// A link whose ends name a single component each, and those components.
struct SoundLink {
  const models::Link* link;
  ComponentKey from;
  ComponentKey to;
};

// The links whose ends name a single component each, in link id order; the others are problems.
std::vector<SoundLink> SoundLinks(const graph::Graph& g, const ComponentsOfKey& index,
                                  std::vector<ArgoProblem>* problems) {
  std::vector<SoundLink> sound;
  if (!g.Links.has_value()) return sound;
  for (const auto& [id, link] : *g.Links) {
    bool ok = true;
    ComponentKey ends[2];
    for (const auto& [end, key, found] : {std::tuple{"source", &link.Source, &ends[0]},
                                          std::tuple{"destination", &link.Destination, &ends[1]}}) {
      const auto it = index.find(*key);
      if (it == index.end()) {
        problems->push_back(
            {"link " + Shown(id) + " " + end + " " + Shown(*key) + " names no loaded component",
             true});
        ok = false;
      } else if (it->second.size() > 1) {
        std::string line = "link " + Shown(id) + " " + end + " " + Shown(*key) +
                           " names more than one component (";
        for (size_t i = 0; i < it->second.size(); ++i) {
          if (i > 0) line += ", ";
          line += catalog::KindName(it->second[i].kind);
        }
        problems->push_back({line + ")"});
        ok = false;
      } else {
        *found = it->second.front();
      }
    }
    if (ok) sound.push_back({&link, ends[0], ends[1]});
  }
  return sound;
}

// A long chain is cut after its first kMaxShownCycleKeys keys, its last (the first again) kept.
std::string CycleLine(const std::vector<std::string>& cycle) {
  std::string line = "the tasks wait for each other in a cycle: ";
  for (size_t i = 0; i < cycle.size(); ++i) {
    if (i > 0) line += " -> ";
    if (i == kMaxShownCycleKeys && i + 1 < cycle.size()) {
      line += "... (" + std::to_string(cycle.size() - 1 - i) + " more) -> ";
      i = cycle.size() - 1;
    }
    line += Shown(cycle[i]);
  }
  return line;
}

// Adds a problem when `text`, which lands in a template as `field` of `who`, holds a tag the
// engine would act on. True when it does.
bool TagProblem(const std::string& who, const std::string& field, const std::string& text,
                std::vector<ArgoProblem>* problems) {
  const std::string_view tag = EngineTag(text);
  if (tag.empty()) return false;
  problems->push_back({who + ": " + field + " " + Shown(text) + " holds " + Shown(tag) +
                       ", a tag the engine would replace, evaluate or refuse (it has no escape)"});
  return true;
}

void ImageProblems(const std::string& who, const std::string& image,
                   std::vector<ArgoProblem>* problems) {
  if (image.empty()) {
    problems->push_back({who + " has no image: a container needs one"});
  } else if (HasBlankAtAnEnd(image)) {
    problems->push_back({who + ": Image " + Shown(image) +
                         " begins or ends with a blank: Kubernetes refuses the pod"});
  } else {
    TagProblem(who, "Image", image, problems);
  }
}

void CommandProblems(const std::string& who, const std::string& command,
                     std::vector<ArgoProblem>* problems) {
  if (HasAsciiBlank(command)) {
    problems->push_back({who + ": Command " + Shown(command) +
                         " holds a blank: the engine runs no shell, so it would be one program's "
                         "name; the words after the program belong in Arguments"});
  } else {
    TagProblem(who, "Command", command, problems);
  }
}

// The record's own entries, each as the engine takes it, or a problem for each that is not.
void ContainerProblems(const models::ComputingModel& record, ArgoTask* task,
                       std::vector<ArgoProblem>* problems) {
  const models::ComputingNEWModel& r = record.NEW;
  const std::string who = Computing(record.ID);
  TagProblem(who, "the key", record.ID, problems);
  ImageProblems(who, r.Image, problems);
  CommandProblems(who, r.Command, problems);
  for (const auto& arg : r.Arguments) TagProblem(who, "Arguments entry", arg, problems);
  for (const auto& entry : r.Environment) {
    ArgoEnv env;
    Status s = ParseArgoEnv(entry, &env);
    if (s.ok()) {
      if (const std::string fault = EnvNameFault(env.name); !fault.empty()) {
        s = Status::Error(fault);
      }
    }
    if (!s.ok()) {
      problems->push_back({who + ": environment entry " + Shown(entry) + " " + s.message()});
      continue;
    }
    // The name's rule leaves no room for a tag; the value may hold one.
    if (TagProblem(who, "environment entry " + Shown(entry) + " value", env.value, problems)) {
      continue;
    }
    task->env.push_back(std::move(env));
  }
  for (const auto& entry : r.Ports) {
    ArgoPort port;
    if (Status s = ParseArgoPort(entry, &port); !s.ok()) {
      problems->push_back({who + ": port " + Shown(entry) + " " + s.message()});
      continue;
    }
    task->ports.push_back(std::move(port));
  }
}

// One variable of a task and what gives it: an environment entry, a data or a storage.
struct GivenEnv {
  ArgoEnv env;
  std::string given_by;  // "environment entry \"A=1\"", "data \"raw\"".
};

// A task's variables in order: the first of each name kept, the same giver's repeat dropped, and
// a clash for two givers of one name, as one would hide the other's value.
struct TaskEnv {
  void Add(GivenEnv given) {
    const auto [it, fresh] = given_by.emplace(given.env.name, given.given_by);
    if (fresh) {
      env.push_back(std::move(given.env));
    } else if (it->second != given.given_by) {
      clashes.push_back(it->second + " and " + given.given_by + " both give " + given.env.name);
    }
  }

  std::vector<ArgoEnv> env;
  std::vector<std::string> clashes;
  std::map<std::string, std::string> given_by;  // Name to the first giver.
};

// The inputs and outputs of one task, each in link order.
struct Wiring {
  std::vector<GivenEnv> inputs;
  std::vector<GivenEnv> outputs;
};

}  // namespace

Status ParseArgoPort(std::string_view text, ArgoPort* port) {
  std::string_view number = text;
  std::string protocol = "TCP";
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    number = text.substr(0, slash);
    protocol = AsciiLower(text.substr(slash + 1));
    if (protocol != "tcp" && protocol != "udp" && protocol != "sctp") {
      return Status::Error("names protocol \"" + run::EscapeControlBytes(text.substr(slash + 1)) +
                           "\": the engine takes tcp, udp or sctp");
    }
    for (char& c : protocol) c = static_cast<char>(c - 'a' + 'A');
  }
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size() || value < 1 ||
      value > 65535) {
    return Status::Error("is no port number from 1 to 65535");
  }
  port->number = value;
  port->protocol = std::move(protocol);
  return Status();
}

Status ParseArgoEnv(std::string_view text, ArgoEnv* env) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return Status::Error("has no \"=\" between name and value");
  if (eq == 0) return Status::Error("has no name before \"=\"");
  env->name = std::string(text.substr(0, eq));
  env->value = std::string(text.substr(eq + 1));
  return Status();
}

namespace {

// One build, pass by pass over the graph and its key index: the tasks, then each sound link's
// placement or wiring, then the flow, then each task's variables. Problems are added in that
// order, and within a pass in the order of its tasks or links.
class ArgoBuild {
 public:
  ArgoBuild(const graph::Graph& g, const ArgoOptions& options, ArgoWorkflow* out,
            std::vector<ArgoProblem>* problems)
      : g_(g), options_(options), out_(*out), problems_(*problems) {}

  // One task per computing component, in load order, so that a computing component's index is
  // its task's: its container and what of it the engine would not take.
  void Tasks() {
    for (const auto& r : g_.Computings) keys_.push_back(r.ID);
    const std::vector<std::string> names = UniqueTaskLabels(keys_, {kEntrypoint}, "task");
    for (size_t i = 0; i < g_.Computings.size(); ++i) {
      const models::ComputingModel& r = g_.Computings[i];
      ArgoTask& t = out_.tasks.emplace_back();
      t.key = r.ID;
      t.name = names[i];
      t.image = r.NEW.Image;
      t.command = r.NEW.Command;
      t.args = r.NEW.Arguments;
      t.cpus = r.NEW.ExecutionRequirements.CPUs;
      t.ram_mb = r.NEW.ExecutionRequirements.RAM;
      t.gpus = r.NEW.ExecutionRequirements.GPUs;
      ContainerProblems(r, &t, &problems_);
    }
    placed_by_.resize(out_.tasks.size());
    wired_.resize(out_.tasks.size());
  }

  // A datacenter link places its task; any other link is a step of the flow, and wires a task's
  // input or output when its other end is a data or storage component.
  void PlaceAndWire(const std::vector<SoundLink>& links) {
    for (const SoundLink& link : links) {
      if (link.from.kind == ResourceKind::kDatacenter ||
          link.to.kind == ResourceKind::kDatacenter) {
        Place(link);
      } else {
        flow_links_.push_back({link.link->Source, link.link->Destination});
        Wire(link);
      }
    }
  }

  // What each task waits for, and the cycles that make the flow impossible.
  void Flow() {
    std::set<std::string> passive;
    g_.ForEachList([&passive](ResourceKind kind, const auto& list) {
      if (kind != ResourceKind::kData && kind != ResourceKind::kStorage) return;
      for (const auto& r : list) passive.insert(r.ID);
    });
    flow_ = DeriveTaskFlow(keys_, passive, flow_links_);
    for (const auto& cycle : flow_.cycles) problems_.push_back({CycleLine(cycle)});
  }

  // Each task's variables: its environment entries, then its inputs, then its outputs, and a
  // problem for each name that two givers give.
  void Variables() {
    for (size_t i = 0; i < out_.tasks.size(); ++i) {
      ArgoTask& t = out_.tasks[i];
      TaskEnv env;
      for (auto& e : t.env) {
        std::string entry = Shown(e.name + "=" + e.value);
        env.Add({std::move(e), "environment entry " + entry});
      }
      for (auto& given : wired_[i].inputs) env.Add(std::move(given));
      for (auto& given : wired_[i].outputs) env.Add(std::move(given));
      t.env = std::move(env.env);
      for (const auto& clash : env.clashes) problems_.push_back({Computing(t.key) + ": " + clash});
    }
  }

  const TaskFlow& flow() const { return flow_; }

 private:
  // A datacenter runs tasks; it is no step of the flow. Only a link marked as one, between a
  // computing and a datacenter component, places a task.
  void Place(const SoundLink& link) {
    const bool task_first = link.from.kind == ResourceKind::kComputing;
    const ComponentKey task = task_first ? link.from : link.to;
    const ComponentKey where = task_first ? link.to : link.from;
    if (!link.link->DCLink || task.kind != ResourceKind::kComputing ||
        where.kind != ResourceKind::kDatacenter) {
      return;
    }
    const std::string& task_key = task_first ? link.link->Source : link.link->Destination;
    const std::string& dc_key = task_first ? link.link->Destination : link.link->Source;
    const std::string& acronym = g_.Find<models::DatacenterModel>(where)->NEW.Acronym;
    if (acronym.empty()) {
      problems_.push_back({"datacenter " + Shown(dc_key) + " has no acronym to place " +
                           Computing(task_key) + " by"});
      return;
    }
    if (!options_.settings.node_label.empty() && !IsLabelValue(acronym)) {
      problems_.push_back({"datacenter " + Shown(dc_key) + ": acronym " + Shown(acronym) +
                           " is no Kubernetes label value, so no node selector can name it"});
      return;
    }
    if (Tagged(where, dc_key, "Acronym", acronym)) return;
    std::string& placed_by = placed_by_[task.index];
    std::string& placed_at = out_.tasks[task.index].datacenter;
    if (placed_by.empty()) {
      placed_by = dc_key;
      placed_at = acronym;
    } else if (placed_at != acronym) {
      problems_.push_back(
          {Computing(task_key) + " is placed in two datacenters: " + Shown(placed_by) + " (" +
           Shown(placed_at) + ") and " + Shown(dc_key) + " (" + Shown(acronym) + ")"});
    }
  }

  // A task reads what links into it and writes what it links to, whatever the kind.
  void Wire(const SoundLink& link) {
    const bool input = link.to.kind == ResourceKind::kComputing;
    if ((link.from.kind == ResourceKind::kComputing) == input) return;  // Both tasks, or neither.
    const ComponentKey task = input ? link.to : link.from;
    const ComponentKey passive = input ? link.from : link.to;
    const std::string& passive_key = input ? link.link->Source : link.link->Destination;
    const std::string* where = nullptr;
    const char* field = nullptr;
    if (const auto* data = g_.Find<models::DataModel>(passive)) {
      where = &data->NEW.Location;
      field = "Location";
    } else if (const auto* storage = g_.Find<models::StorageModel>(passive)) {
      where = &storage->NEW.URL;
      field = "URL";
    } else {
      return;
    }
    if (Tagged(passive, passive_key, field, *where)) return;
    Wiring& w = wired_[task.index];
    (input ? w.inputs : w.outputs)
        .push_back({{(input ? "PLEK_INPUT_" : "PLEK_OUTPUT_") + EnvKey(passive_key), *where},
                    std::string(catalog::KindName(passive.kind)) + " " + Shown(passive_key)});
  }

  // Whether the text of a data, storage or datacenter component that lands in a template holds
  // a tag; each component is checked and said once.
  bool Tagged(ComponentKey component, const std::string& key, const char* field,
              const std::string& text) {
    const auto [it, fresh] = tagged_by_.emplace(std::pair{component.kind, key}, false);
    if (fresh) {
      it->second = TagProblem(std::string(catalog::KindName(component.kind)) + " " + Shown(key),
                              field, text, &problems_);
    }
    return it->second;
  }

  const graph::Graph& g_;
  const ArgoOptions& options_;
  ArgoWorkflow& out_;
  std::vector<ArgoProblem>& problems_;
  std::vector<std::string> keys_;       // Each task's key.
  std::vector<std::string> placed_by_;  // Each task's placing datacenter component; empty: none.
  std::vector<Wiring> wired_;           // Each task's inputs and outputs.
  std::vector<FlowLink> flow_links_;
  std::map<std::pair<ResourceKind, std::string>, bool> tagged_by_;
  TaskFlow flow_;
};

}  // namespace

void BuildArgoWorkflow(const graph::Graph& g, const graph::LoadReport& report,
                       const ArgoOptions& options, ArgoWorkflow* workflow,
                       std::vector<ArgoProblem>* problems) {
  problems->clear();
  LoadProblems(report, problems);
  const ComponentsOfKey index = IndexKeys(g);
  const std::vector<SoundLink> links = SoundLinks(g, index, problems);
  if (g.Computings.empty() && problems->empty()) {
    problems->push_back({"workflow " + Shown(options.workflow) +
                         " has no computing component: there is nothing to run"});
  }

  ArgoWorkflow out;
  out.name = options.workflow;
  const std::string label = DnsLabel(options.workflow, kMaxGenerateLabel);
  out.generate_name = (label.empty() ? kFallbackName : label) + "-";
  const std::string label_value = LabelValue(options.workflow);
  out.label_value = label_value.empty() ? kFallbackName : label_value;
  out.settings = options.settings;

  ArgoBuild build(g, options, &out, problems);
  build.Tasks();
  build.PlaceAndWire(links);
  build.Flow();
  build.Variables();
  LayOutArgoWorkflow(build.flow(), options.limits, &out, problems);
  *workflow = std::move(out);
}

}  // namespace plek::handoff
