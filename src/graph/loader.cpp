#include "graph/loader.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "graph/diagram_file.h"
#include "graph/workflow_document.h"
#include "http/outcome.h"
#include "http/url_codec.h"
#include "json/decode.h"

namespace plek::graph {
namespace {

using catalog::ResourceKind;

// The catalog's answer for one component, with the component's own values laid over its NEW part
// and the workflow's key as its ID.
// Fails, listing nothing, when either text's lists pass `max_list_bytes`.
template <class Record>
Status AppendRecord(std::string_view answer, const json::Result& user_input,
                    const std::string& wf_id, std::uint64_t max_list_bytes,
                    std::vector<Record>* list, ComponentReport* report) {
  // Decoded where it is listed, which spares moving a record of many texts.
  Record& record = list->emplace_back();
  // An error answer or a malformed object leaves the record as the decoding left it; it is still
  // listed, with the workflow's own values and key.
  report->answer_decode = json::Decode(answer, &record, max_list_bytes);
  const char* too_large = nullptr;
  if (report->answer_decode.code == json::DecodeStatus::Code::kTooLarge) {
    too_large = "the catalog's answer";
  } else {
    // One bound for the record: what the answer's lists took leaves the rest to the overlay.
    report->overlay_decode = json::Decode(user_input.raw(), &record.NEW,
                                          max_list_bytes - report->answer_decode.list_bytes);
    if (report->overlay_decode.code == json::DecodeStatus::Code::kTooLarge) {
      too_large = "the workflow's own values";
    }
  }
  if (too_large != nullptr) {
    list->pop_back();
    return Status::Error(std::string(too_large) +
                         " would make a record whose lists take more than " +
                         std::to_string(max_list_bytes) + " bytes");
  }
  record.ID = wf_id;
  report->index = list->size() - 1;
  // Only a reader of the report learns what did not fit; the service never asks.
  using Code = json::DecodeStatus::Code;
  if (report->answer_decode.code == Code::kMismatch) {
    report->answer_found = FoundValue(answer, report->answer_decode.offset);
  }
  if (report->overlay_decode.code == Code::kMismatch) {
    report->overlay_found = FoundValue(user_input.raw(), report->overlay_decode.offset);
  }
  return Status();
}

// Why a component object gives no catalog id, or empty when it gives one.
std::string SkipReason(const json::Result& component, const json::Result& reference) {
  if (component.kind() != json::Kind::kJson || component.raw().front() != '{') {
    return "the component is not a JSON object";
  }
  if (!reference.exists()) return "no \"referenceID\"";
  if (reference.kind() != json::Kind::kString) return "\"referenceID\" is not text";
  return "\"referenceID\" is empty";
}

// The members of one kind object with their "referenceID", gathered before the kind's first
// request so that its list grows once, and by no more than the requests that can add a record.
// Names are copied out: the walk's view of an escaped name lasts only for its call.
class ComponentMembers {
 public:
  // Gathers until what the members would make passes `*budget`: each its name and `each` bytes
  // beside (its record and report). False when it stopped there; `*budget` keeps what is left.
  bool Gather(const json::Result& components, std::uint64_t each, std::uint64_t* budget) {
    names_.clear();
    members_.clear();
    with_reference_ = 0;
    bool whole = true;
    components.Walk([&](std::string_view name, const json::Result& value) {
      const std::uint64_t cost = sizeof(Member) + name.size() + each;
      if (cost > *budget) {
        whole = false;
        return false;
      }
      *budget -= cost;
      const json::Result reference = value.Lookup("referenceID");
      // A string with anything between its quotes decodes to text that is not empty.
      if (reference.kind() == json::Kind::kString && reference.raw().size() > 2) ++with_reference_;
      members_.push_back({names_.size(), name.size(), value, reference});
      names_.append(name);
      return true;
    });
    return whole;
  }
  size_t size() const { return members_.size(); }
  // How many members have a "referenceID" that is text and not empty.
  size_t with_reference() const { return with_reference_; }
  std::string_view name(size_t i) const {
    return std::string_view(names_).substr(members_[i].name_begin, members_[i].name_size);
  }
  const json::Result& value(size_t i) const { return members_[i].value; }
  const json::Result& reference(size_t i) const { return members_[i].reference; }

 private:
  struct Member {
    size_t name_begin;
    size_t name_size;
    json::Result value;
    json::Result reference;
  };
  std::string names_;
  std::vector<Member> members_;
  size_t with_reference_ = 0;
};

// Makes room for `more` records at once; a later load still grows the list geometrically.
template <class Record>
void Reserve(std::vector<Record>* list, size_t more) {
  const size_t want = list->size() + more;
  if (want > list->capacity()) list->reserve(std::max(want, 2 * list->size()));
}

}  // namespace

Loader::Loader(Graph* graph, LoadOptions options) : graph_(graph), options_(std::move(options)) {}

Status Loader::List(const std::string& apiurl, WorkspaceList* list, ListAnswer* answer) {
  ListAnswer local;
  ListAnswer* seen = answer != nullptr ? answer : &local;
  seen->body_start.clear();
  http::HttpQuery& ws = graph_->ws;
  ws.Init(apiurl);
  std::string body;
  if (Status s = catalog::FetchWorkspaceList(&ws, &body, &seen->request); !s.ok()) return s;
  if (answer != nullptr && !http::IsSuccess(seen->request.status)) {
    seen->body_start.assign(body, 0, std::min(body.size(), ListAnswer::kBodyStartBytes));
  }
  // What the list becomes in memory is held to the cap on its body too.
  return catalog::ParseWorkspaceList(std::move(body), ws.limits().max_body_bytes, list);
}

Status Loader::Load(std::string_view workspace, LoadReport* report) {
  LoadReport local;
  LoadReport* out = report != nullptr ? report : &local;
  *out = LoadReport();

  const WorkflowDocument doc = ReadWorkflowDocument(workspace);
  std::string diagram;
  if (Status s = http::QueryUnescape(doc.diagram.Text(), &diagram); !s.ok()) return s;
  // The diagram is only kept for people to look at; failing to save it must not stop the load.
  if (!options_.diagram_path.empty()) {
    out->diagram = WriteDiagramFile(options_.diagram_path, diagram);
  }
  ReadComponents(doc, report != nullptr ? &report->components : nullptr, &out->components_error);
  // The last answer may be as large as the record cap; nothing reads it after the load.
  std::string().swap(record_body_);
  out->links_error = ReadLinks(doc);
  if (report != nullptr) FindDanglingLinks(&report->dangling_links);
  return Status();
}

void Loader::LoadComponents(std::string_view workflow) {
  std::string dropped;
  ReadComponents(ReadWorkflowDocument(workflow), nullptr, &dropped);
}

void Loader::LoadLinks(std::string_view workflow) {
  static_cast<void>(ReadLinks(ReadWorkflowDocument(workflow)));
}

void Loader::ReadComponents(const WorkflowDocument& doc, std::vector<ComponentReport>* reports,
                            std::string* components_error) {
  const std::function<void(size_t, size_t)>& progress = options_.progress;
  // With no one to read the reports, one is written over for each component: no list of them
  // grows, and its texts keep their memory. Only its ids are read back, and each is set first.
  ComponentReport scratch;
  ComponentMembers members;
  size_t handled = 0;
  size_t total = 0;
  if (progress) {
    for (const ResourceKind kind : catalog::kResourceKinds) {
      if (doc.Components(kind).kind() == json::Kind::kNull) continue;  // as below
      doc.Components(kind).Walk([&total](std::string_view, const json::Result&) {
        ++total;
        return true;
      });
    }
    progress(handled, total);
  }
  // Six bytes of text ("a":0,) would make a member, a report and room for a record of hundreds:
  // the components of one load have a bound of their own, and those past it are left out.
  std::uint64_t budget = options_.max_components_bytes;
  for (const ResourceKind kind : catalog::kResourceKinds) {
    const json::Result& components = doc.Components(kind);
    if (components.kind() == json::Kind::kNull) continue;
    // What one record takes before its texts and lists.
    const std::uint64_t record = graph_->WithList(
        kind, [](const auto& list) -> std::uint64_t { return sizeof(list.front()); });
    const std::uint64_t each =
        record + (reports != nullptr ? sizeof(ComponentReport) : std::uint64_t{0});
    if (!members.Gather(components, each, &budget)) {
      *components_error = std::string(catalog::KindName(kind)) + " components past the first " +
                          std::to_string(members.size()) +
                          ", and those of every later kind, left out: they would take more than " +
                          std::to_string(options_.max_components_bytes) + " bytes";
    }
    graph_->WithList(kind, [&](auto& list) { Reserve(&list, members.with_reference()); });
    if (reports != nullptr) Reserve(reports, members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      const json::Result& value = members.value(i);
      ComponentReport& r = reports != nullptr ? reports->emplace_back() : scratch;
      r.kind = kind;
      r.index = kNoIndex;
      r.workflow_id.assign(members.name(i));
      if (options_.component_started) options_.component_started(kind, r.workflow_id);
      const json::Result& reference = members.reference(i);
      reference.StringInto(&r.catalog_id);
      if (r.catalog_id.empty()) {
        r.outcome = ComponentOutcome::kSkipped;
        r.error = SkipReason(value, reference);
      } else {
        // A component the catalog cannot serve is left out; the others still load.
        static_cast<void>(Add(kind, r.catalog_id, value, r.workflow_id, &r));
      }
      if (progress) progress(++handled, total);
    }
    if (!components_error->empty()) return;
  }
}

std::string Loader::ReadLinks(const WorkflowDocument& doc) {
  auto& links = graph_->Links.emplace();
  if (doc.links.kind() == json::Kind::kNull) return std::string();
  // Ids are often numbered in document order ("l-9", "l-10", "l-11"), and then most of them sort
  // right after the one before: that place is tried first, at one or two compares.
  auto last = links.end();
  // Five bytes of text ("a":0,) make a link of a few hundred, so the map has a bound of its own.
  // A repeated name counts again: it is rare, and the bound only needs to hold.
  const std::uint64_t max_bytes = options_.max_links_bytes;
  std::uint64_t used = 0;
  bool over = false;
  doc.links.Walk([&](std::string_view name, const json::Result& value) {
    used += kLinkEntryBytes + name.size() + value.raw().size();
    if (used > max_bytes) {
      over = true;
      return false;
    }
    std::string key(name);
    auto it = links.end();
    if (last != links.end() && last->first < key) {
      const auto next = std::next(last);
      if (next == links.end() || key < next->first) {
        it = links.emplace_hint(next, std::piecewise_construct,
                                std::forward_as_tuple(std::move(key)), std::tuple<>());
      }
    }
    if (it == links.end()) {
      const auto [found, inserted] = links.try_emplace(std::move(key));
      // A repeated name starts again from an empty link.
      if (!inserted) found->second = models::Link();
      it = found;
    }
    // Decoded in its place in the map.
    static_cast<void>(json::Decode(value.raw(), &it->second));
    last = it;
    return true;
  });
  if (!over) return std::string();
  return "links past " + std::to_string(links.size()) + " left out: they would take more than " +
         std::to_string(max_bytes) + " bytes";
}

void Loader::FindDanglingLinks(std::vector<DanglingLink>* dangling) const {
  const Graph& g = *graph_;
  std::unordered_set<std::string_view> ids;
  ids.reserve(g.ComponentCount());
  g.ForEachList([&ids](ResourceKind, const auto& list) {
    for (const auto& r : list) ids.insert(r.ID);
  });
  for (const auto& [id, link] : *g.Links) {
    if (!ids.contains(link.Source)) dangling->push_back({id, "source", link.Source});
    if (!ids.contains(link.Destination)) dangling->push_back({id, "destination", link.Destination});
  }
}

Status Loader::Add(ResourceKind kind, const std::string& id, const json::Result& user_input,
                   const std::string& wf_id, ComponentReport* report) {
  std::string& body = record_body_;
  Status s = catalog::RecordPath(kind, id, &record_path_);
  if (s.ok()) {
    s = catalog::FetchRecord(&graph_->ws, record_path_, options_.record, &body,
                             &report->request.emplace());
  }
  if (!s.ok()) {
    report->outcome = ComponentOutcome::kLeftOut;
    report->error = s.message();
    return s;
  }
  report->outcome = ComponentOutcome::kLoaded;
  const std::uint64_t bound = options_.max_record_list_bytes;
  s = graph_->WithList(kind, [&](auto& list) {
    return AppendRecord(body, user_input, wf_id, bound, &list, report);
  });
  if (!s.ok()) {
    report->outcome = ComponentOutcome::kLeftOut;
    report->error = s.message();
  }
  return s;
}

}  // namespace plek::graph
