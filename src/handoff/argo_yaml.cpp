#include "handoff/argo_yaml.h"

#include <yaml-cpp/yaml.h>

#include <exception>

#include "base/utf8.h"
#include "handoff/argo_text.h"

namespace plek::handoff {
namespace {

// A member name of the schema, plain: they are all safe as they stand.
void Key(YAML::Emitter& e, const char* name) { e << YAML::Key << name << YAML::Value; }

// A text from the workflow or the catalog.
void Text(YAML::Emitter& e, const std::string& text) {
  std::string repaired;
  AppendRepairedUtf8(text, &repaired);
  e << YAML::DoubleQuoted << repaired;
}

void TextMember(YAML::Emitter& e, const char* name, const std::string& text) {
  Key(e, name);
  Text(e, text);
}

using TextMap = std::vector<std::pair<const char*, std::string>>;

// A map of texts under `name`: annotations, labels.
void TextMapMember(YAML::Emitter& e, const char* name, const TextMap& list) {
  Key(e, name);
  e << YAML::BeginMap;
  for (const auto& [key, value] : list) {
    e << YAML::Key;
    Text(e, key);
    e << YAML::Value;
    Text(e, value);
  }
  e << YAML::EndMap;
}

// The template's metadata with `list` as its annotations; nothing for none.
void Annotations(YAML::Emitter& e, const TextMap& list) {
  if (list.empty()) return;
  Key(e, "metadata");
  e << YAML::BeginMap;
  TextMapMember(e, "annotations", list);
  e << YAML::EndMap;
}

// A text of the container that Kubernetes expands: command, args, env values.
void ExpandedText(YAML::Emitter& e, const std::string& text) { Text(e, KubernetesLiteral(text)); }

// One task of a DAG template; `one_line` writes it as a flow map on one line, as in the groups of a
// large workflow, where the block form's indentation alone would take a tenth of the engine's
// object limit.
void DagTask(YAML::Emitter& e, const std::string& name, const std::string& template_name,
             const std::vector<std::string>& dependencies, bool one_line = false) {
  if (one_line) e << YAML::Flow;
  e << YAML::BeginMap;
  TextMember(e, "name", name);
  TextMember(e, "template", template_name);
  if (!dependencies.empty()) {
    Key(e, "dependencies");
    e << YAML::BeginSeq;
    for (const auto& d : dependencies) Text(e, d);
    e << YAML::EndSeq;
  }
  e << YAML::EndMap;
}

const std::string& TemplateOf(const ArgoTask& t) {
  return t.template_name.empty() ? t.name : t.template_name;
}

// A DAG template named `name` whose tasks `emit_tasks` writes.
template <typename EmitTasks>
void Dag(YAML::Emitter& e, const std::string& name, const EmitTasks& emit_tasks) {
  e << YAML::BeginMap;
  TextMember(e, "name", name);
  Key(e, "dag");
  e << YAML::BeginMap;
  Key(e, "tasks");
  e << YAML::BeginSeq;
  emit_tasks();
  e << YAML::EndSeq << YAML::EndMap << YAML::EndMap;
}

// The entrypoint's DAG, then each group's (argo_layout.h).
void DagTemplates(YAML::Emitter& e, const ArgoWorkflow& w) {
  if (w.groups.empty()) {
    Dag(e, kEntrypoint, [&] {
      for (const ArgoTask& t : w.tasks) DagTask(e, t.name, TemplateOf(t), t.dependencies);
    });
    return;
  }
  Dag(e, kEntrypoint, [&] {
    for (const ArgoGroup& g : w.groups) DagTask(e, g.name, g.name, g.dependencies);
  });
  for (const ArgoGroup& g : w.groups) {
    Dag(e, g.name, [&] {
      for (const size_t i : g.tasks) {
        const ArgoTask& t = w.tasks[i];
        DagTask(e, t.name, TemplateOf(t), t.dependencies, /*one_line=*/true);
      }
    });
  }
}

void Resources(YAML::Emitter& e, const ArgoWorkflow& w, const ArgoTask& t) {
  if (t.cpus == 0 && t.ram_mb == 0 && t.gpus == 0) return;
  Key(e, "resources");
  e << YAML::BeginMap;
  if (t.cpus != 0 || t.ram_mb != 0) {
    Key(e, "requests");
    e << YAML::BeginMap;
    if (t.cpus != 0) TextMember(e, "cpu", std::to_string(t.cpus));
    if (t.ram_mb != 0) TextMember(e, "memory", std::to_string(t.ram_mb) + "Mi");
    e << YAML::EndMap;
  }
  if (t.gpus != 0) {
    Key(e, "limits");
    e << YAML::BeginMap << YAML::Key;
    Text(e, w.settings.gpu_resource.empty() ? kDefaultGpuResource : w.settings.gpu_resource);
    e << YAML::Value;
    Text(e, std::to_string(t.gpus));
    e << YAML::EndMap;
  }
  e << YAML::EndMap;
}

// The template `name` with the container of `t`; one that several tasks share names no component.
void ContainerTemplate(YAML::Emitter& e, const ArgoWorkflow& w, const ArgoTask& t,
                       const std::string& name, bool shared) {
  e << YAML::BeginMap;
  TextMember(e, "name", name);
  TextMap annotations;
  if (!shared) annotations.emplace_back(kComponentAnnotation, t.key);
  if (!t.datacenter.empty()) annotations.emplace_back(kDatacenterAnnotation, t.datacenter);
  Annotations(e, annotations);
  if (!t.datacenter.empty() && !w.settings.node_label.empty()) {
    Key(e, "nodeSelector");
    e << YAML::BeginMap << YAML::Key;
    Text(e, w.settings.node_label);
    e << YAML::Value;
    Text(e, t.datacenter);
    e << YAML::EndMap;
  }
  Key(e, "container");
  e << YAML::BeginMap;
  TextMember(e, "name", kContainerName);
  TextMember(e, "image", t.image);
  if (!t.command.empty()) {
    Key(e, "command");
    e << YAML::BeginSeq;
    ExpandedText(e, t.command);
    e << YAML::EndSeq;
  }
  if (!t.args.empty()) {
    Key(e, "args");
    e << YAML::BeginSeq;
    for (const auto& a : t.args) ExpandedText(e, a);
    e << YAML::EndSeq;
  }
  if (!t.env.empty()) {
    Key(e, "env");
    e << YAML::BeginSeq;
    for (const auto& v : t.env) {
      e << YAML::BeginMap;
      TextMember(e, "name", v.name);
      Key(e, "value");
      ExpandedText(e, v.value);
      e << YAML::EndMap;
    }
    e << YAML::EndSeq;
  }
  if (!t.ports.empty()) {
    Key(e, "ports");
    e << YAML::BeginSeq;
    for (const auto& p : t.ports) {
      e << YAML::BeginMap;
      Key(e, "containerPort");
      e << p.number;
      TextMember(e, "protocol", p.protocol);
      e << YAML::EndMap;
    }
    e << YAML::EndSeq;
  }
  Resources(e, w, t);
  e << YAML::EndMap << YAML::EndMap;
}

void Manifest(YAML::Emitter& e, const ArgoWorkflow& w) {
  e.SetOutputCharset(YAML::EscapeNonAscii);
  e.SetIndent(2);
  e << YAML::BeginMap;
  TextMember(e, "apiVersion", "argoproj.io/v1alpha1");
  TextMember(e, "kind", "Workflow");
  Key(e, "metadata");
  e << YAML::BeginMap;
  if (w.settings.name.empty()) {
    TextMember(e, "generateName", w.generate_name);
  } else {
    TextMember(e, "name", w.settings.name);
  }
  if (!w.settings.kube_namespace.empty()) TextMember(e, "namespace", w.settings.kube_namespace);
  TextMapMember(e, "labels", {{kWorkflowLabel, w.label_value}});
  TextMapMember(e, "annotations", {{kWorkflowAnnotation, w.name}, {kTitleAnnotation, w.name}});
  e << YAML::EndMap;
  Key(e, "spec");
  e << YAML::BeginMap;
  TextMember(e, "entrypoint", kEntrypoint);
  if (!w.settings.service_account.empty()) {
    TextMember(e, "serviceAccountName", w.settings.service_account);
  }
  Key(e, "templates");
  e << YAML::BeginSeq;
  DagTemplates(e, w);
  if (w.templates.empty()) {
    for (const ArgoTask& t : w.tasks) ContainerTemplate(e, w, t, t.name, false);
  }
  for (const ArgoTemplate& t : w.templates) {
    ContainerTemplate(e, w, w.tasks[t.task], t.name, t.users > 1);
  }
  e << YAML::EndSeq << YAML::EndMap << YAML::EndMap;
}

}  // namespace

Status ArgoYaml(const ArgoWorkflow& workflow, std::string* yaml) {
  // yaml-cpp reports by exceptions and by its error state; neither leaves this function.
  try {
    YAML::Emitter e;
    Manifest(e, workflow);
    if (!e.good()) return Status::Error("the YAML writer failed: " + e.GetLastError());
    std::string text(e.c_str(), e.size());
    text.push_back('\n');
    *yaml = std::move(text);
    return Status();
  } catch (const std::exception& err) {
    return Status::Error(std::string("the YAML writer failed: ") + err.what());
  }
}

}  // namespace plek::handoff
