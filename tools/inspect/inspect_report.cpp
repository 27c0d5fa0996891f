#include "inspect_report.h"

#include <algorithm>
#include <charconv>

#include "graph/graph.h"
#include "hints.h"
#include "http/outcome.h"
#include "json/decode.h"
#include "run/terminal_text.h"

namespace plek::inspect {
namespace {

using graph::ComponentOutcome;
using graph::ComponentReport;

// Shortest form, as JSON readers write numbers back.
std::string Milliseconds(std::chrono::microseconds elapsed) {
  // 1500 microseconds give "1.5" and 2000 give "2". Long times may come out with an exponent, as
  // 100 seconds does in "1e+05", which is still a JSON number. 32 bytes hold any double in this
  // form; to_chars writes no terminator, so the string ends at r.ptr.
  char buf[32];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(elapsed.count()) / 1000.0);
  return std::string(buf, r.ptr);
}

// Members of one object, written in order.
class Members {
 public:
  Members& Add(std::string_view name, const std::string& json_value) {
    if (!out_.empty()) out_.push_back(',');
    out_.append(json::Quote(name)).append(":").append(json_value);
    return *this;
  }
  Members& Text(std::string_view name, const std::string& text) {
    return Add(name, json::Quote(text));
  }
  std::string Object() const { return "{" + out_ + "}"; }

 private:
  // The members without their braces, so that empty means no comma is due yet.
  std::string out_;
};

template <class Record>
std::string List(const std::vector<Record>& records) {
  std::string out = "[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(json::Encode(records[i]));
  }
  return out + "]";
}

// Writes into the caller's object rather than a nested one, so the list request and a component's
// request carry the same member names beside their other members.
void RequestMembers(const http::Outcome& o, Members* m) {
  m->Add("status", std::to_string(o.status))
      .Add("bytes", std::to_string(o.bytes))
      .Add("redirects", std::to_string(o.redirects))
      .Add("time_ms", Milliseconds(o.elapsed));
}

std::string ComponentJson(const ComponentReport& c) {
  Members m;
  m.Text("kind", std::string(catalog::KindName(c.kind)))
      .Text("id", c.workflow_id)
      .Text("referenceID", c.catalog_id)
      .Text("outcome", graph::OutcomeName(c.outcome));
  // A component with no request recorded gets none of these members, rather than zeros.
  if (c.request) RequestMembers(*c.request, &m);
  // The same text goes under a different name: "reason" for a component that was skipped, "error"
  // otherwise.
  if (!c.error.empty())
    m.Text(c.outcome == ComponentOutcome::kSkipped ? "reason" : "error", c.error);
  if (!c.answer_decode.ok()) m.Text("mismatch", c.answer_decode.ToString());
  if (!c.overlay_decode.ok()) m.Text("overlay_mismatch", c.overlay_decode.ToString());
  return m.Object();
}

std::string ReportJson(const run::RunResult& result, const std::string& shown_url,
                       const std::string& workflow, const std::string& diagram) {
  Members list;
  list.Text("url", shown_url);
  RequestMembers(result.list_request, &list);
  if (!result.list.ok()) list.Text("error", result.list.message());
  Members m;
  m.Add("list", list.Object()).Text("workflow", workflow);
  if (!diagram.empty() && result.loaded && result.load.ok()) {
    Members d;
    d.Text("file", diagram).Add("written", result.report.diagram.ok() ? "true" : "false");
    if (!result.report.diagram.ok()) d.Text("error", result.report.diagram.message());
    m.Add("diagram", d.Object());
  }
  if (!result.load.ok()) m.Text("load_error", result.load.message());
  std::string components = "[";
  for (const auto& c : result.report.components) {
    if (components.size() > 1) components.push_back(',');
    components.append(ComponentJson(c));
  }
  m.Add("components", components + "]");
  std::string links = "[";
  for (const auto& d : result.report.dangling_links) {
    if (links.size() > 1) links.push_back(',');
    links.append(
        Members().Text("link", d.link_id).Text("end", d.end).Text("missing", d.missing).Object());
  }
  m.Add("links", links + "]");
  if (!result.report.links_error.empty()) m.Text("links_error", result.report.links_error);
  if (!result.report.components_error.empty()) {
    m.Text("components_error", result.report.components_error);
  }
  return m.Object();
}

// A catalog text quoted for a one-line message.
std::string Shown(const std::string& text) {
  std::string shown = "\"";
  shown += run::EscapeControlBytes(text);
  shown += '"';
  return shown;
}

// What the field takes and what was there instead, for a mismatch; empty otherwise.
std::string MismatchDetail(const json::DecodeStatus& status, const std::string& found) {
  // The code is tested first, so expected is read only for a mismatch. An empty expected text adds
  // no detail.
  if (status.code != json::DecodeStatus::Code::kMismatch || *status.expected == '\0') return "";
  return std::string(": expected ") + status.expected + ", found " + run::EscapeControlBytes(found);
}

std::string ComponentName(const ComponentReport& c) {
  return std::string(catalog::KindName(c.kind)) + " " + Shown(c.workflow_id);
}

}  // namespace

// Sorted by byte value, so the JSON and the messages do not depend on the order in which the
// container yields its entries.
std::vector<std::string> SortedNames(const graph::WorkspaceList& workspaces) {
  std::vector<std::string> names;
  names.reserve(workspaces.size());
  for (const auto& entry : workspaces) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  return names;
}

// The empty config passed on leaves the "config" member out of the document altogether.
std::string InspectJson(const graph::Graph& g, const run::RunResult& result,
                        const std::string& shown_url, const std::string& workflow,
                        const std::string& diagram) {
  return InspectJson(g, result, shown_url, workflow, diagram, "");
}

std::string InspectJson(const graph::Graph& g, const run::RunResult& result,
                        const std::string& shown_url, const std::string& workflow,
                        const std::string& diagram, const std::string& config) {
  std::string names = "[";
  for (const auto& name : SortedNames(result.workspaces)) {
    if (names.size() > 1) names.push_back(',');
    names.append(json::Quote(name));
  }
  std::string links = "null";
  if (g.Links.has_value()) {
    std::string exact = "{";
    for (const auto& [id, link] : *g.Links) {
      if (exact.size() > 1) exact.push_back(',');
      exact.append(json::Quote(id)).append(":").append(json::Encode(link));
    }
    links = exact + "}";
  }
  Members graph_members;
  {
    // The lists' texts are let go together once the graph's member holds them: freed one by one
    // as they are added, they leave the allocator holding more at the peak that follows.
    std::string lists[std::size(graph::kListOrder)];
    for (size_t i = 0; i < std::size(lists); ++i) {
      lists[i] = g.WithList(graph::kListOrder[i], [](const auto& list) { return List(list); });
      graph_members.Add(graph::ListName(graph::kListOrder[i]), lists[i]);
    }
    graph_members.Add("Links", links);
  }
  Members doc;
  doc.Add("workflows", names + "]")
      .Add("graph", graph_members.Object())
      .Add("report", ReportJson(result, shown_url, workflow, diagram));
  if (!config.empty()) doc.Add("config", config);
  return json::Indent(doc.Object(), 2) + "\n";
}

std::vector<std::string> Diagnosis(const run::RunResult& result, const std::string& workflow,
                                   const std::string& diagram) {
  std::vector<std::string> lines;
  const long list_status = result.list_request.status;
  if (!http::IsSuccess(list_status)) {
    lines.push_back("the workspace list answer had status " + std::to_string(list_status) + ": " +
                    ListStatusAdvice(list_status) + " (the service takes any answer as the list)");
  }
  if (!result.workflow_found) {
    std::string line = "no workflow " + Shown(workflow) + " in the workspace list";
    const auto names = SortedNames(result.workspaces);
    if (names.empty()) {
      line += ", which is empty";
    } else {
      line += "; it has:";
      for (const auto& name : names) {
        line += ' ';
        line += Shown(name);
      }
    }
    lines.push_back(line);
  }
  if (!result.loaded) return lines;
  if (!result.load.ok()) {
    lines.push_back("workflow " + Shown(workflow) +
                    " not loaded: " + run::EscapeControlBytes(result.load.message()));
    return lines;
  }
  if (!diagram.empty() && !result.report.diagram.ok()) {
    lines.push_back("diagram not written: " +
                    run::EscapeControlBytes(result.report.diagram.message()));
  }
  for (const auto& c : result.report.components) {
    const std::string who = ComponentName(c);
    switch (c.outcome) {
      case ComponentOutcome::kSkipped:
        lines.push_back(who + " skipped: " + c.error);
        continue;
      case ComponentOutcome::kLeftOut:
        lines.push_back(who + " (catalog id " + Shown(c.catalog_id) +
                        ") left out: " + run::EscapeControlBytes(c.error));
        continue;
      case ComponentOutcome::kLoaded:
        break;
    }
    if (c.request && !http::IsSuccess(c.request->status)) {
      lines.push_back(who + " (catalog id " + Shown(c.catalog_id) + ") answered with status " +
                      std::to_string(c.request->status) +
                      ": its record holds little more than the workflow's own values");
    }
    if (!c.answer_decode.ok()) {
      lines.push_back(who + ": the catalog's answer does not fit the record: " +
                      c.answer_decode.ToString() + MismatchDetail(c.answer_decode, c.answer_found));
    }
    if (!c.overlay_decode.ok()) {
      lines.push_back(who + ": the workflow's own values do not fit the record: " +
                      c.overlay_decode.ToString() +
                      MismatchDetail(c.overlay_decode, c.overlay_found));
    }
  }
  if (!result.report.components_error.empty()) lines.push_back(result.report.components_error);
  if (!result.report.links_error.empty()) lines.push_back(result.report.links_error);
  for (const auto& d : result.report.dangling_links) {
    lines.push_back("link " + Shown(d.link_id) + " " + d.end + " " + Shown(d.missing) +
                    " names no loaded component");
  }
  return lines;
}

bool LostSomething(const run::RunResult& result, const std::string& diagram) {
  if (!result.load.ok()) return true;
  if (!diagram.empty() && !result.report.diagram.ok()) return true;
  if (!result.report.dangling_links.empty() || !result.report.links_error.empty() ||
      !result.report.components_error.empty()) {
    return true;
  }
  for (const auto& c : result.report.components) {
    if (c.outcome != ComponentOutcome::kLoaded) return true;
    if (c.request && !http::IsSuccess(c.request->status)) return true;
    if (!c.answer_decode.ok() || !c.overlay_decode.ok()) return true;
  }
  return false;
}

}  // namespace plek::inspect
