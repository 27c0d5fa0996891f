/*
 * Forwards a graph's loading operations to a Loader built for the one call, and answers two small
 * questions about its lists. What must last between calls therefore lives in the Graph:
 * GetGraphList sets up its query client, and the later loads and adds rely on that. The four
 * public adds differ only in the kind they pass to one shared helper.
 */
#include "graph/graph.h"

#include "graph/loader.h"

namespace plek::graph {

using catalog::ResourceKind;

size_t Graph::ComponentCount() const {
  // The lambda is generic because each list has its own record type; sizes of 2, 0, 3 and 1 give
  // 6.
  size_t count = 0;
  ForEachList([&count](ResourceKind, const auto& list) { count += list.size(); });
  return count;
}

std::string_view ListName(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kComputing:
      return "Computings";
    case ResourceKind::kDatacenter:
      return "Datacenters";
    case ResourceKind::kData:
      return "Datas";
    // Leaves the switch for the final return, so a value outside the enumeration also reads
    // "Storages", matching the list Graph::ListOf picks for it.
    case ResourceKind::kStorage:
      break;
  }
  return "Storages";
}

Status Graph::GetGraphList(const std::string& apiurl, WorkspaceList* list, ListAnswer* answer) {
  return Loader(this).List(apiurl, list, answer);
}

Status Graph::LoadFrom(std::string_view workspace, const LoadOptions& options, LoadReport* report) {
  return Loader(this, options).Load(workspace, report);
}

void Graph::GetWorkflowComponents(std::string_view workflow) {
  Loader(this).LoadComponents(workflow);
}

void Graph::GetLinks(std::string_view workflow) { Loader(this).LoadLinks(workflow); }

namespace {

Status AddModel(Graph* g, ResourceKind kind, const std::string& id, const json::Result& user_input,
                const std::string& wf_id) {
  // Add needs somewhere to write its account; it is dropped here, so callers learn only the
  // Status.
  ComponentReport report;
  // `id` and `wf_id` are both strings, so swapping them would still compile.
  return Loader(g).Add(kind, id, user_input, wf_id, &report);
}

}  // namespace

Status Graph::AddComputingModel(const std::string& id, const json::Result& user_input,
                                const std::string& wf_id) {
  return AddModel(this, ResourceKind::kComputing, id, user_input, wf_id);
}

Status Graph::AddDatacenterModel(const std::string& id, const json::Result& user_input,
                                 const std::string& wf_id) {
  return AddModel(this, ResourceKind::kDatacenter, id, user_input, wf_id);
}

Status Graph::AddDataModel(const std::string& id, const json::Result& user_input,
                           const std::string& wf_id) {
  return AddModel(this, ResourceKind::kData, id, user_input, wf_id);
}

Status Graph::AddStorageModel(const std::string& id, const json::Result& user_input,
                              const std::string& wf_id) {
  return AddModel(this, ResourceKind::kStorage, id, user_input, wf_id);
}

}  // namespace plek::graph
