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

void Annotations(YAML::Emitter& e, const TextMap& list) {
  Key(e, "metadata");
  e << YAML::BeginMap;
  TextMapMember(e, "annotations", list);
  e << YAML::EndMap;
}

// A text of the container that Kubernetes expands: command, args, env values.
void ExpandedText(YAML::Emitter& e, const std::string& text) { Text(e, KubernetesLiteral(text)); }

void DagTemplate(YAML::Emitter& e, const ArgoWorkflow& w) {
  e << YAML::BeginMap;
  TextMember(e, "name", kEntrypoint);
  Key(e, "dag");
  e << YAML::BeginMap;
  Key(e, "tasks");
  e << YAML::BeginSeq;
  for (const ArgoTask& t : w.tasks) {
    e << YAML::BeginMap;
    TextMember(e, "name", t.name);
    TextMember(e, "template", t.name);
    if (!t.dependencies.empty()) {
      Key(e, "dependencies");
      e << YAML::BeginSeq;
      for (const auto& d : t.dependencies) Text(e, d);
      e << YAML::EndSeq;
    }
    e << YAML::EndMap;
  }
  e << YAML::EndSeq << YAML::EndMap << YAML::EndMap;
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

void ContainerTemplate(YAML::Emitter& e, const ArgoWorkflow& w, const ArgoTask& t) {
  e << YAML::BeginMap;
  TextMember(e, "name", t.name);
  TextMap annotations = {{kComponentAnnotation, t.key}};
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
  DagTemplate(e, w);
  for (const ArgoTask& t : w.tasks) ContainerTemplate(e, w, t);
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
