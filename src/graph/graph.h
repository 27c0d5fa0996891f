// Graph: the in-memory form of one workflow, with the catalog query client that fills it.
//
// A Graph holds one list of full catalog records per component kind, the workflow's links and its
// own HttpQuery. A new Graph is empty and has no links map; GetGraphList connects it to a catalog
// and LoadFrom loads one workflow into it. Lists only grow. The loading itself (its bounds, its
// buffers, the diagram file and the report) is graph::Loader's (graph/loader.h); the operations
// here forward to it. Code that reads the lists by kind goes through WithList, ForEachList, Find
// and WithComponent, so that a kind is named in one place. A Graph is used from one thread and
// takes no lock; catalog requests are strictly sequential.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/status.h"
#include "catalog/catalog_fetch.h"
#include "catalog/resource_path.h"
#include "graph/component_key.h"
#include "graph/graph_fwd.h"
#include "graph/load_options.h"
#include "graph/load_report.h"
#include "http/http_query.h"
#include "json/result.h"
#include "models/computing.h"
#include "models/data.h"
#include "models/datacenter.h"
#include "models/links.h"
#include "models/storage.h"

namespace plek::graph {

// What a workspace list request saw beside the list.
struct ListAnswer {
  // How much of a non-2xx answer's body `body_start` keeps.
  static constexpr size_t kBodyStartBytes = 200;

  http::Outcome request;  // What the request saw, on failure too.
  // When the answer's status is not 2xx, the first kBodyStartBytes of its body; empty otherwise.
  std::string body_start;
};

struct Graph {
  std::vector<models::DataModel> Datas;
  std::vector<models::ComputingModel> Computings;
  std::vector<models::DatacenterModel> Datacenters;
  std::vector<models::StorageModel> Storages;
  // Link id to link; absent until a load gets past the diagram text.
  std::optional<std::map<std::string, models::Link>> Links;
  http::HttpQuery ws;

  // Calls `visit` with the list of `kind`'s records and returns what it returns: the one place
  // that maps a kind to its list.
  template <class Visit>
  decltype(auto) WithList(catalog::ResourceKind kind, Visit&& visit) {
    return ListOf(*this, kind, visit);
  }
  template <class Visit>
  decltype(auto) WithList(catalog::ResourceKind kind, Visit&& visit) const {
    return ListOf(*this, kind, visit);
  }

  // Calls `visit(kind, list)` for every kind, in load order (catalog::kResourceKinds).
  template <class Visit>
  void ForEachList(Visit&& visit) {
    for (const catalog::ResourceKind kind : catalog::kResourceKinds) {
      WithList(kind, [&](auto& list) { visit(kind, list); });
    }
  }
  template <class Visit>
  void ForEachList(Visit&& visit) const {
    for (const catalog::ResourceKind kind : catalog::kResourceKinds) {
      WithList(kind, [&](const auto& list) { visit(kind, list); });
    }
  }

  // The record `key` names, or null when the records of its kind are not `Record` or its list
  // has no such index.
  template <class Record>
  const Record* Find(ComponentKey key) const {
    return RecordOf<const Record>(*this, key);
  }
  template <class Record>
  Record* Find(ComponentKey key) {
    return RecordOf<Record>(*this, key);
  }

  // Calls `visit` with the record `key` names, whatever its kind, and returns true; false,
  // without calling it, when the list of its kind has no such index.
  template <class Visit>
  bool WithComponent(ComponentKey key, Visit&& visit) const {
    return ComponentOf(*this, key, visit);
  }
  template <class Visit>
  bool WithComponent(ComponentKey key, Visit&& visit) {
    return ComponentOf(*this, key, visit);
  }

  // How many records the lists hold together.
  size_t ComponentCount() const;

  // Initialises `ws` with `apiurl` (dropping earlier cookies) and fetches "v1/workspace/list".
  // On success `*list` becomes the members of its "Workflows", each name mapped to the value's text
  // form (a later name replaces an earlier one); any answer counts, whatever its status or body.
  // A list that would take more memory than the client's body cap (the body, the names and the
  // texts of their own) fails. On failure the error is returned and `*list` is untouched. When
  // `answer` is not null, what the request saw is written to it, on failure too.
  [[nodiscard]] Status GetGraphList(const std::string& apiurl, WorkspaceList* list,
                                    ListAnswer* answer = nullptr);

  // Loads the workflow document `workspace`: writes its unescaped "MxgraphXML" where `options`
  // says ("graph.xml" in the working directory unless told otherwise), then its components, then
  // its links. Fails only when the diagram text holds a broken "%" escape, and then does nothing
  // at all. Every later failure is dropped: a component whose record would pass the bounds of
  // `options` is left out, and so are the links past theirs. When `report` is not null, an
  // account of each component and of each link end that names no component in the graph is
  // written to it (cleared first; left empty when the diagram text fails). Needs a prior
  // GetGraphList.
  [[nodiscard]] Status LoadFrom(std::string_view workspace,
                                const LoadOptions& options = LoadOptions(),
                                LoadReport* report = nullptr);

  // Fetches and appends the components of `workflow`, kind by kind (computing, datacenter, data,
  // storage) and in document order within a kind. Components without a string "referenceID",
  // with "." or ".." as one, and components whose request fails are left out.
  void GetWorkflowComponents(std::string_view workflow);

  // Replaces `Links` with a new map of the links of `workflow`, a later name replacing an earlier.
  void GetLinks(std::string_view workflow);

  // Each fetches catalog record `id` of its kind, applies the raw text of `user_input` over its NEW
  // part, sets its ID to `wf_id` and appends it to the kind's list. Returns the request's error,
  // the refusal of an id that cannot be sent ("." or ".."), or a record past the default bound of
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
  template <class Self, class Visit>
  static decltype(auto) ListOf(Self& self, catalog::ResourceKind kind, Visit& visit) {
    switch (kind) {
      case catalog::ResourceKind::kComputing:
        return visit(self.Computings);
      case catalog::ResourceKind::kDatacenter:
        return visit(self.Datacenters);
      case catalog::ResourceKind::kData:
        return visit(self.Datas);
      case catalog::ResourceKind::kStorage:
        break;
    }
    return visit(self.Storages);
  }

  template <class Self, class Visit>
  static bool ComponentOf(Self& self, ComponentKey key, Visit& visit) {
    return self.WithList(key.kind, [&](auto& list) {
      if (key.index >= list.size()) return false;
      visit(list[key.index]);
      return true;
    });
  }

  template <class Record, class Self>
  static Record* RecordOf(Self& self, ComponentKey key) {
    return self.WithList(key.kind, [&](auto& list) -> Record* {
      using Held = std::remove_reference_t<decltype(list.front())>;
      if constexpr (std::is_same_v<Held, Record>) {
        return key.index < list.size() ? &list[key.index] : nullptr;
      } else {
        return nullptr;
      }
    });
  }
};

// The name Graph gives the list of `kind`: "Computings", "Datacenters", "Datas", "Storages".
std::string_view ListName(catalog::ResourceKind kind);

// The kinds in the order Graph declares their lists, which its JSON form keeps.
inline constexpr catalog::ResourceKind kListOrder[] = {
    catalog::ResourceKind::kData, catalog::ResourceKind::kComputing,
    catalog::ResourceKind::kDatacenter, catalog::ResourceKind::kStorage};
static_assert(std::size(kListOrder) == std::size(catalog::kResourceKinds),
              "every kind has its place in the record");

}  // namespace plek::graph
