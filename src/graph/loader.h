// Loader: what fills a Graph from the catalog: the workspace list, then one workflow's diagram
// file, components and links, with the bounds and side effects of its LoadOptions and, when
// asked for, a report of what the load did.
//
// A loader works on one graph through that graph's query client `ws`, whose cookies so last from
// the list to the load and from one loader to the next. It keeps its buffers from component to
// component. Used from the graph's thread only; requests are strictly sequential.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "catalog/resource_path.h"
#include "graph/graph.h"
#include "graph/load_options.h"
#include "graph/load_report.h"
#include "json/result.h"

namespace plek::graph {

struct WorkflowDocument;

class Loader {
 public:
  // Works on `*graph` (not null), which must outlive the loader.
  explicit Loader(Graph* graph, LoadOptions options = LoadOptions());
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // Graph::GetGraphList: initialises the graph's client with `apiurl` and fetches the list;
  // `answer` may be null.
  [[nodiscard]] Status List(const std::string& apiurl, WorkspaceList* list, ListAnswer* answer);

  // Graph::LoadFrom with the loader's options; `report` may be null.
  [[nodiscard]] Status Load(std::string_view workspace, LoadReport* report);

  // Graph::GetWorkflowComponents with the loader's bounds.
  void LoadComponents(std::string_view workflow);

  // Graph::GetLinks with the loader's bounds.
  void LoadLinks(std::string_view workflow);

  // The Add...Model operations of Graph for `kind`, with the loader's bounds; what became of the
  // component goes to `*report` (not null), whose kind and ids the caller sets.
  [[nodiscard]] Status Add(catalog::ResourceKind kind, const std::string& id,
                           const json::Result& user_input, const std::string& wf_id,
                           ComponentReport* report);

 private:
  // Adds the document's components, appending a report on each to `*reports` unless it is null,
  // telling the options' progress (when set) how far it is; why components past the bound were
  // left out goes to `*components_error`, empty when none was.
  void ReadComponents(const WorkflowDocument& doc, std::vector<ComponentReport>* reports,
                      std::string* components_error);
  // Returns why links were left out, or empty.
  std::string ReadLinks(const WorkflowDocument& doc);
  void FindDanglingLinks(std::vector<DanglingLink>* dangling) const;

  Graph* const graph_;
  const LoadOptions options_;
  // Kept from component to component, so a record's path and answer reuse their memory.
  std::string record_path_;
  std::string record_body_;
};

}  // namespace plek::graph
