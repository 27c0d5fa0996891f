#include "handoff/argo_workflow.h"

#include <charconv>
#include <map>
#include <set>

#include "base/ascii.h"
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

// The kinds that hold each key.
using KindsOfKey = std::map<std::string, std::vector<catalog::ResourceKind>>;

KindsOfKey Keys(const graph::Graph& g) {
  KindsOfKey kinds;
  for (const auto& r : g.Computings) kinds[r.ID].push_back(catalog::ResourceKind::kComputing);
  for (const auto& r : g.Datacenters) kinds[r.ID].push_back(catalog::ResourceKind::kDatacenter);
  for (const auto& r : g.Datas) kinds[r.ID].push_back(catalog::ResourceKind::kData);
  for (const auto& r : g.Storages) kinds[r.ID].push_back(catalog::ResourceKind::kStorage);
  return kinds;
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

// Links whose ends name a single component each; the others are problems.
std::vector<std::pair<std::string, models::Link>> SoundLinks(const graph::Graph& g,
                                                             const KindsOfKey& kinds,
                                                             std::vector<ArgoProblem>* problems) {
  std::vector<std::pair<std::string, models::Link>> sound;
  if (!g.Links.has_value()) return sound;
  for (const auto& [id, link] : *g.Links) {
    bool ok = true;
    for (const auto& [end, key] :
         {std::pair{"source", &link.Source}, std::pair{"destination", &link.Destination}}) {
      const auto it = kinds.find(*key);
      if (it == kinds.end()) {
        problems->push_back(
            {"link " + Shown(id) + " " + end + " " + Shown(*key) + " names no loaded component",
             true});
        ok = false;
      } else if (it->second.size() > 1) {
        std::string line = "link " + Shown(id) + " " + end + " " + Shown(*key) +
                           " names more than one component (";
        for (size_t i = 0; i < it->second.size(); ++i) {
          if (i > 0) line += ", ";
          line += catalog::KindName(it->second[i]);
        }
        problems->push_back({line + ")"});
        ok = false;
      }
    }
    if (ok) sound.emplace_back(id, link);
  }
  return sound;
}

// The one kind of a key that SoundLinks let through.
catalog::ResourceKind KindOf(const KindsOfKey& kinds, const std::string& key) {
  return kinds.at(key).front();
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

void BuildArgoWorkflow(const graph::Graph& g, const graph::LoadReport& report,
                       const ArgoOptions& options, ArgoWorkflow* workflow,
                       std::vector<ArgoProblem>* problems) {
  problems->clear();
  LoadProblems(report, problems);
  const KindsOfKey kinds = Keys(g);
  const auto links = SoundLinks(g, kinds, problems);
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

  std::vector<std::string> keys;
  for (const auto& r : g.Computings) keys.push_back(r.ID);
  const std::vector<std::string> names = UniqueTaskLabels(keys, {kEntrypoint}, "task");
  std::map<std::string, size_t> task_of;  // The first task of each key.
  for (size_t i = 0; i < g.Computings.size(); ++i) {
    const models::ComputingModel& r = g.Computings[i];
    task_of.emplace(r.ID, i);
    ArgoTask& t = out.tasks.emplace_back();
    t.key = r.ID;
    t.name = names[i];
    t.image = r.NEW.Image;
    t.command = r.NEW.Command;
    t.args = r.NEW.Arguments;
    t.cpus = r.NEW.ExecutionRequirements.CPUs;
    t.ram_mb = r.NEW.ExecutionRequirements.RAM;
    t.gpus = r.NEW.ExecutionRequirements.GPUs;
    ContainerProblems(r, &t, problems);
  }

  std::map<std::string, const models::DataModel*> datas;
  for (const auto& r : g.Datas) datas.emplace(r.ID, &r);
  std::map<std::string, const models::StorageModel*> storages;
  for (const auto& r : g.Storages) storages.emplace(r.ID, &r);
  std::map<std::string, const models::DatacenterModel*> datacenters;
  for (const auto& r : g.Datacenters) datacenters.emplace(r.ID, &r);

  using catalog::ResourceKind;
  std::vector<FlowLink> flow_links;
  std::vector<Wiring> wired(out.tasks.size());
  // Whether the text of a data, storage or datacenter component that lands in a template holds
  // a tag; each is checked and said once.
  std::map<std::pair<ResourceKind, std::string>, bool> tagged_by;
  auto tagged = [&](ResourceKind kind, const std::string& key, const char* field,
                    const std::string& text) {
    const auto [it, fresh] = tagged_by.emplace(std::pair{kind, key}, false);
    if (fresh) {
      it->second = TagProblem(std::string(catalog::KindName(kind)) + " " + Shown(key), field, text,
                              problems);
    }
    return it->second;
  };
  // Per task: the datacenter component that places it and its acronym.
  std::vector<std::pair<std::string, std::string>> placed(out.tasks.size());
  for (const auto& [id, link] : links) {
    const ResourceKind from = KindOf(kinds, link.Source);
    const ResourceKind to = KindOf(kinds, link.Destination);
    if (from == ResourceKind::kDatacenter || to == ResourceKind::kDatacenter) {
      // A datacenter runs tasks; it is no step of the flow.
      const bool task_first = from == ResourceKind::kComputing;
      const std::string& task_key = task_first ? link.Source : link.Destination;
      const std::string& dc_key = task_first ? link.Destination : link.Source;
      if (!link.DCLink || KindOf(kinds, task_key) != ResourceKind::kComputing ||
          KindOf(kinds, dc_key) != ResourceKind::kDatacenter) {
        continue;
      }
      const size_t t = task_of.at(task_key);
      const models::DatacenterModel& dc = *datacenters.at(dc_key);
      const std::string& acronym = dc.NEW.Acronym;
      if (acronym.empty()) {
        problems->push_back({"datacenter " + Shown(dc_key) + " has no acronym to place " +
                             Computing(task_key) + " by"});
        continue;
      }
      if (!options.settings.node_label.empty() && !IsLabelValue(acronym)) {
        problems->push_back({"datacenter " + Shown(dc_key) + ": acronym " + Shown(acronym) +
                             " is no Kubernetes label value, so no node selector can name it"});
        continue;
      }
      if (tagged(ResourceKind::kDatacenter, dc_key, "Acronym", acronym)) continue;
      auto& [placed_by, placed_at] = placed[t];
      if (placed_by.empty()) {
        placed_by = dc_key;
        placed_at = acronym;
      } else if (placed_at != acronym) {
        problems->push_back(
            {Computing(task_key) + " is placed in two datacenters: " + Shown(placed_by) + " (" +
             Shown(placed_at) + ") and " + Shown(dc_key) + " (" + Shown(acronym) + ")"});
      }
      continue;
    }
    flow_links.push_back({link.Source, link.Destination});
    // A task reads what links into it and writes what it links to, whatever the kind.
    const bool input = to == ResourceKind::kComputing;
    const ResourceKind passive_kind = input ? from : to;
    if ((from == ResourceKind::kComputing) == input) continue;  // Both tasks, or neither.
    if (passive_kind != ResourceKind::kData && passive_kind != ResourceKind::kStorage) continue;
    const std::string& task_key = input ? link.Destination : link.Source;
    const std::string& passive_key = input ? link.Source : link.Destination;
    const bool data = passive_kind == ResourceKind::kData;
    const std::string& where =
        data ? datas.at(passive_key)->NEW.Location : storages.at(passive_key)->NEW.URL;
    if (tagged(passive_kind, passive_key, data ? "Location" : "URL", where)) continue;
    Wiring& w = wired[task_of.at(task_key)];
    (input ? w.inputs : w.outputs)
        .push_back({{(input ? "PLEK_INPUT_" : "PLEK_OUTPUT_") + EnvKey(passive_key), where},
                    std::string(catalog::KindName(passive_kind)) + " " + Shown(passive_key)});
  }

  std::set<std::string> passive;
  for (const auto& [key, r] : datas) passive.insert(key);
  for (const auto& [key, r] : storages) passive.insert(key);
  const TaskFlow flow = DeriveTaskFlow(keys, passive, flow_links);
  for (const auto& cycle : flow.cycles) problems->push_back({CycleLine(cycle)});

  for (size_t i = 0; i < out.tasks.size(); ++i) {
    ArgoTask& t = out.tasks[i];
    t.datacenter = placed[i].second;
    TaskEnv env;
    for (auto& e : t.env) {
      std::string entry = Shown(e.name + "=" + e.value);
      env.Add({std::move(e), "environment entry " + entry});
    }
    for (auto& given : wired[i].inputs) env.Add(std::move(given));
    for (auto& given : wired[i].outputs) env.Add(std::move(given));
    t.env = std::move(env.env);
    for (const auto& clash : env.clashes) problems->push_back({Computing(t.key) + ": " + clash});
  }
  LayOutArgoWorkflow(flow, options.limits, &out, problems);
  *workflow = std::move(out);
}

}  // namespace plek::handoff
