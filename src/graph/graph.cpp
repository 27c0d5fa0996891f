#include "graph/graph.h"

#include <utility>

#include "graph/diagram_file.h"
#include "graph/path_segment.h"
#include "graph/unescape.h"
#include "json/decode.h"

namespace plek::graph {
namespace {

// One catalog record: the answer to `path_prefix` + the escaped id, with the component's object
// laid over its NEW part.
template <class Record>
Status AddModel(http::HttpQuery* ws, std::string_view path_prefix, const std::string& id,
                const json::Result& user_input, const std::string& wf_id,
                std::vector<Record>* list) {
  Record record;
  std::string body;
  Status s = ws->Get(std::string(path_prefix) + EscapePathSegment(id), &body);
  if (!s.ok()) return s;
  // An error answer or a malformed object leaves the record as the decoding left it; it is still
  // listed, with the workflow's own values and key.
  static_cast<void>(json::Decode(body, &record));
  static_cast<void>(json::Decode(user_input.raw(), &record.NEW));
  record.ID = wf_id;
  list->push_back(std::move(record));
  return Status();
}

}  // namespace

Status Graph::GetGraphList(const std::string& apiurl, WorkspaceList* list) {
  ws.Init(apiurl);
  std::string body;
  Status s = ws.Get("v1/workspace/list", &body);
  if (!s.ok()) return s;
  WorkspaceList result;
  json::Lookup(body, "Workflows").Walk([&result](std::string_view name, const json::Result& value) {
    result.insert_or_assign(std::string(name), value.Text());
    return true;
  });
  *list = std::move(result);
  return Status();
}

Status Graph::LoadFrom(std::string_view workspace) {
  std::string diagram;
  Status s = QueryUnescape(json::Lookup(workspace, "MxgraphXML").Text(), &diagram);
  if (!s.ok()) return s;
  // The diagram is only kept for people to look at; failing to save it must not stop the load.
  static_cast<void>(WriteDiagramFile(kDiagramFileName, diagram));
  GetWorkflowComponents(workspace);
  GetLinks(workspace);
  return Status();
}

void Graph::GetWorkflowComponents(std::string_view workflow) {
  using AddFn = Status (Graph::*)(const std::string&, const json::Result&, const std::string&);
  static constexpr struct {
    std::string_view member;
    AddFn add;
  } kKinds[] = {
      {"computing", &Graph::AddComputingModel},
      {"datacenter", &Graph::AddDatacenterModel},
      {"data", &Graph::AddDataModel},
      {"storage", &Graph::AddStorageModel},
  };
  for (const auto& kind : kKinds) {
    const json::Result components = json::Lookup(workflow, kind.member);
    if (components.kind() == json::Kind::kNull) continue;
    components.Walk([this, &kind](std::string_view name, const json::Result& value) {
      const std::string id = value.Lookup("referenceID").String();
      if (id.empty()) return true;
      // A component the catalog cannot serve is left out; the others still load.
      static_cast<void>((this->*kind.add)(id, value, std::string(name)));
      return true;
    });
  }
}

void Graph::GetLinks(std::string_view workflow) {
  Links.emplace();
  const json::Result links = json::Lookup(workflow, "link");
  if (links.kind() == json::Kind::kNull) return;
  links.Walk([this](std::string_view name, const json::Result& value) {
    models::Link link;
    static_cast<void>(json::Decode(value.raw(), &link));
    Links->insert_or_assign(std::string(name), std::move(link));
    return true;
  });
}

Status Graph::AddComputingModel(const std::string& id, const json::Result& user_input,
                                const std::string& wf_id) {
  return AddModel(&ws, "v1/computing/", id, user_input, wf_id, &Computings);
}

Status Graph::AddDatacenterModel(const std::string& id, const json::Result& user_input,
                                 const std::string& wf_id) {
  return AddModel(&ws, "v1/datacenter/", id, user_input, wf_id, &Datacenters);
}

Status Graph::AddDataModel(const std::string& id, const json::Result& user_input,
                           const std::string& wf_id) {
  return AddModel(&ws, "v1/data/", id, user_input, wf_id, &Datas);
}

Status Graph::AddStorageModel(const std::string& id, const json::Result& user_input,
                              const std::string& wf_id) {
  return AddModel(&ws, "v1/storage/", id, user_input, wf_id, &Storages);
}

}  // namespace plek::graph
