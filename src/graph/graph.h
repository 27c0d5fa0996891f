// Graph: the in-memory form of one workflow, with the catalog query client that fills it.
//
// A Graph holds one list of full catalog records per component kind, the workflow's links and its
// own HttpQuery. A new Graph is empty and has no links map; GetGraphList connects it to a catalog
// and LoadFrom loads one workflow into it. Lists only grow. What the catalog is asked and how
// lives in catalog/; the Graph decides what a load keeps. A Graph is used from one thread and
// takes no lock; catalog requests are strictly sequential.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "catalog/catalog_fetch.h"
#include "catalog/record_limits.h"
#include "graph/diagram_file.h"
#include "graph/load_report.h"
#include "http/http_query.h"
#include "json/result.h"
#include "models/computing.h"
#include "models/data.h"
#include "models/datacenter.h"
#include "models/links.h"
#include "models/storage.h"

namespace plek::graph {

// Workflow name to workflow document text.
using WorkspaceList = catalog::WorkspaceList;

// What one record may take beyond its text: the elements of its lists, in the catalog's answer
// and in the component's own object each.
inline constexpr std::uint64_t kMaxRecordListBytes = json::kMaxListBytes;
// What the links map may take: each link's name and texts, and a fixed charge per link.
inline constexpr std::uint64_t kMaxLinksBytes = std::uint64_t{64} << 20;
// The fixed charge per link: its map node and record.
inline constexpr std::uint64_t kLinkEntryBytes = 160;
// What the components of one load may take before their requests: each its name, its place in
// the load, its record and, when asked for, its report.
inline constexpr std::uint64_t kMaxComponentsBytes = std::uint64_t{64} << 20;

// The side effects of one load, chosen by its caller.
struct LoadOptions {
  // Where the unescaped diagram is written; empty for nowhere.
  std::string diagram_path = kDiagramFileName;
  // When set, told how far the load is: once before the first component and after each one, with
  // how many components were handled (loaded, left out or skipped) of how many the document has.
  std::function<void(size_t handled, size_t total)> progress{};
  // When set, told the kind and workflow key of each component before its request is made (or
  // before it is skipped): the one under way until the next progress call.
  std::function<void(catalog::ResourceKind kind, std::string_view key)> component_started{};
  // The cap on each record answer's body and the bound on its whole request; a component whose
  // request fails on either is left out.
  catalog::RecordLimits record{};
  // A component whose record would pass this is left out.
  std::uint64_t max_record_list_bytes = kMaxRecordListBytes;
  // Links past this are left out, and the report says so.
  std::uint64_t max_links_bytes = kMaxLinksBytes;
  // Components past this are left out, and the report says so.
  std::uint64_t max_components_bytes = kMaxComponentsBytes;
};

struct WorkflowDocument;

struct Graph {
  std::vector<models::DataModel> Datas;
  std::vector<models::ComputingModel> Computings;
  std::vector<models::DatacenterModel> Datacenters;
  std::vector<models::StorageModel> Storages;

  // Calls `visit` with the list of `kind`'s records and returns what it returns: the one place
  // that maps a kind to its list.
  template <class Visit>
  decltype(auto) WithList(catalog::ResourceKind kind, Visit&& visit) {
    switch (kind) {
      case catalog::ResourceKind::kComputing:
        return visit(Computings);
      case catalog::ResourceKind::kDatacenter:
        return visit(Datacenters);
      case catalog::ResourceKind::kData:
        return visit(Datas);
      case catalog::ResourceKind::kStorage:
        break;
    }
    return visit(Storages);
  }
  // Link id to link; absent until a load gets past the diagram text.
  std::optional<std::map<std::string, models::Link>> Links;
  http::HttpQuery ws;

  // Initialises `ws` with `apiurl` (dropping earlier cookies) and fetches "v1/workspace/list".
  // On success `*list` becomes the members of its "Workflows", each name mapped to the value's text
  // form (a later name replaces an earlier one); any answer counts, whatever its status or body.
  // A list that would take more memory than the client's body cap (the body, the names and the
  // texts of their own) fails. On failure the error is returned and `*list` is untouched.
  [[nodiscard]] Status GetGraphList(const std::string& apiurl, WorkspaceList* list);
  // As above, and what the request saw written to `*outcome` (not null), on failure too.
  [[nodiscard]] Status GetGraphList(const std::string& apiurl, WorkspaceList* list,
                                    http::Outcome* outcome);
  // As above, and, when the answer's status is not 2xx, the first `kBodyStartBytes` of its body
  // in `*body_start` (not null; emptied otherwise).
  static constexpr size_t kBodyStartBytes = 200;
  [[nodiscard]] Status GetGraphList(const std::string& apiurl, WorkspaceList* list,
                                    http::Outcome* outcome, std::string* body_start);

  // Loads the workflow document `workspace`: writes its unescaped "MxgraphXML" as "graph.xml" in
  // the working directory, then its components, then its links. Fails only when the diagram text
  // holds a broken "%" escape, and then does nothing at all. Every later failure is dropped: a
  // component whose record would pass the bounds of LoadOptions is left out, and so are the links
  // past theirs. Needs a prior GetGraphList.
  [[nodiscard]] Status LoadFrom(std::string_view workspace);
  // As above, with the diagram written where `options` says, and, when `report` is not null, an
  // account of each component and of each link end that names no component in the graph written
  // to it (cleared first; left empty when the diagram text fails).
  [[nodiscard]] Status LoadFrom(std::string_view workspace, const LoadOptions& options,
                                LoadReport* report);

  // Fetches and appends the components of `workflow`, kind by kind (computing, datacenter, data,
  // storage) and in document order within a kind. Components without a string "referenceID",
  // with "." or ".." as one, and components whose request fails are left out.
  void GetWorkflowComponents(std::string_view workflow);

  // Replaces `Links` with a new map of the links of `workflow`, a later name replacing an earlier.
  void GetLinks(std::string_view workflow);

  // Each fetches catalog record `id` of its kind, applies the raw text of `user_input` over its NEW
  // part, sets its ID to `wf_id` and appends it to the kind's list. Returns the request's error,
  // the refusal of an id that cannot be sent ("." or ".."), or a record past the bound of
  // LoadOptions, and then adds nothing; what else the decoding reports is ignored.
  [[nodiscard]] Status AddComputingModel(const std::string& id, const json::Result& user_input,
                                         const std::string& wf_id);
  [[nodiscard]] Status AddDatacenterModel(const std::string& id, const json::Result& user_input,
                                          const std::string& wf_id);
  [[nodiscard]] Status AddDataModel(const std::string& id, const json::Result& user_input,
                                    const std::string& wf_id);
  [[nodiscard]] Status AddStorageModel(const std::string& id, const json::Result& user_input,
                                       const std::string& wf_id);

 private:
  Status AddComponent(catalog::ResourceKind kind, const std::string& id,
                      const json::Result& user_input, const std::string& wf_id,
                      ComponentReport* report);
  // Adds the document's components, appending a report on each to `*reports` unless it is null,
  // telling `progress` (when set) how far it is; why components past the bound were left out goes
  // to `*components_error`, empty when none was.
  void LoadComponents(const WorkflowDocument& doc, std::vector<ComponentReport>* reports,
                      const std::function<void(size_t, size_t)>& progress,
                      std::string* components_error);
  // Makes room in the list of `kind` for `more` records beyond those it holds.
  void ReserveFor(catalog::ResourceKind kind, size_t more);
  // Returns why links were left out, or empty.
  std::string LoadLinks(const WorkflowDocument& doc);
  void FindDanglingLinks(std::vector<DanglingLink>* dangling) const;

  // The bounds of the load under way.
  LoadOptions bounds_;
  // Kept from component to component, so a record's path and answer reuse their memory.
  std::string record_path_;
  std::string record_body_;
};

}  // namespace plek::graph
