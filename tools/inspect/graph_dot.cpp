#include "graph_dot.h"

#include <map>
#include <string_view>

#include "base/hex.h"
#include "base/utf8.h"
#include "graph/graph.h"
#include "http/outcome.h"

namespace plek::inspect {
namespace {

using catalog::ResourceKind;

// `text` as a Graphviz quoted string; a line break in it is a centred line break of the label,
// another C0 control a space, a C1 control its escape "\u0080".."\u009f".
std::string Quoted(std::string_view text) {
  std::string repaired;
  AppendRepairedUtf8(text, &repaired);
  std::string out = "\"";
  for (size_t i = 0; i < repaired.size(); ++i) {
    const char c = repaired[i];
    const auto next = i + 1 < repaired.size() ? static_cast<unsigned char>(repaired[i + 1]) : 0;
    if (static_cast<unsigned char>(c) == 0xc2 && next >= 0x80 && next <= 0x9f) {
      // A C1 control (U+009B is a CSI) shows as its escape: a doubled backslash is one in the
      // label.
      out += "\\\\u00";
      AppendHexByte(next, &out);
      ++i;
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// How the picture draws a component of `kind` (Graphviz node attributes).
std::string_view KindStyle(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kComputing:
      return "shape=box, fillcolor=\"#cfe2f3\"";
    case ResourceKind::kDatacenter:
      return "shape=box3d, fillcolor=\"#fce5cd\"";
    case ResourceKind::kData:
      return "shape=note, fillcolor=\"#d9ead3\"";
    case ResourceKind::kStorage:
      break;
  }
  return "shape=cylinder, fillcolor=\"#ead1dc\"";
}

std::string NodeName(int n) {
  std::string name = "n";
  name += std::to_string(n);
  return name;
}

}  // namespace

std::string GraphDot(const graph::Graph& g, const graph::LoadReport& report,
                     const std::string& workflow, std::size_t* nodes) {
  std::string out = "digraph " + Quoted(workflow) + " {\n";
  out += "  rankdir=LR;\n";
  out += "  node [style=filled, fontname=\"Helvetica\"];\n";
  out += "  edge [fontname=\"Helvetica\", fontsize=10];\n";
  std::map<std::string, std::string> node_of;  // workflow id to node; the first component wins
  int n = 0;
  for (const auto& c : report.components) {
    const std::string node = NodeName(n++);
    std::string label = c.workflow_id + "\n" + std::string(catalog::KindName(c.kind));
    std::string style(KindStyle(c.kind));
    // Loaded from an error answer, a record holds little more than the workflow's values: it is
    // drawn as one that is left out.
    const bool error_answer =
        c.request && c.request->status != 0 && !http::IsSuccess(c.request->status);
    if (c.outcome == graph::ComponentOutcome::kLoaded) {
      g.WithComponent(c.key(), [&label](const auto& record) {
        if (!record.NEW.Name.empty()) label += "\n" + record.NEW.Name;
      });
      if (error_answer) {
        label += "\n(answered " + std::to_string(c.request->status) + ")";
        style += ", style=\"dashed\", fillcolor=\"white\"";
      }
    } else {
      label += "\n(" + std::string(graph::OutcomeName(c.outcome)) + ")";
      style += ", style=\"dashed\", fillcolor=\"white\"";
    }
    out += "  " + node + " [label=" + Quoted(label) + ", " + style + "];\n";
    node_of.emplace(c.workflow_id, node);
  }
  if (g.Links.has_value()) {
    // A name no component has still gets a node, dashed, so the link shows where it points.
    for (const auto& [id, link] : *g.Links) {
      for (const std::string* end : {&link.Source, &link.Destination}) {
        if (node_of.contains(*end)) continue;
        const std::string node = NodeName(n++);
        out += "  " + node + " [label=" + Quoted(*end + "\n(no component)") +
               ", shape=ellipse, style=\"dashed\", fillcolor=\"white\"];\n";
        node_of.emplace(*end, node);
      }
    }
    for (const auto& [id, link] : *g.Links) {
      out += "  " + node_of[link.Source] + " -> " + node_of[link.Destination] +
             " [label=" + Quoted(id);
      if (link.DCLink) out += ", style=\"bold,dotted\", color=\"#b45f06\"";
      out += "];\n";
    }
  }
  out += "}\n";
  if (nodes != nullptr) *nodes = static_cast<std::size_t>(n);
  return out;
}

}  // namespace plek::inspect
