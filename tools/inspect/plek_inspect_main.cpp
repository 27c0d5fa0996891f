// plek-inspect [WORKFLOW]: resolves the configuration, fetches the workspace list and loads one
// workflow (default "test-alpr") exactly as the service does, writing "graph.xml" too, then prints
// the loaded graph as JSON on standard output. Everything else goes to standard error.
//   exit 0: printed; 1: the workspace list could not be fetched; 2: no such workflow.
#include <algorithm>
#include <string>
#include <vector>

#include "base/write_all.h"
#include "conf/conf.h"
#include "graph/graph.h"
#include "http/http_query.h"
#include "http/url.h"
#include "json/decode.h"
#include "logging/default_logger.h"

namespace plek {
namespace {

constexpr char kDefaultWorkflow[] = "test-alpr";

template <class Record>
void AppendList(const char* name, const std::vector<Record>& records, std::string* out) {
  out->append(json::Quote(name)).append(":[");
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out->push_back(',');
    out->append(json::Encode(records[i]));
  }
  out->append("],");
}

std::string GraphJson(const std::vector<std::string>& names, const graph::Graph& g) {
  std::string out = "{\"workflows\":[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(json::Quote(names[i]));
  }
  out.append("],\"graph\":{");
  AppendList("Datas", g.Datas, &out);
  AppendList("Computings", g.Computings, &out);
  AppendList("Datacenters", g.Datacenters, &out);
  AppendList("Storages", g.Storages, &out);
  out.append("\"Links\":");
  if (!g.Links.has_value()) {
    out.append("null");
  } else {
    out.push_back('{');
    bool first = true;
    for (const auto& [id, link] : *g.Links) {
      if (!first) out.push_back(',');
      first = false;
      out.append(json::Quote(id)).push_back(':');
      out.append(json::Encode(link));
    }
    out.push_back('}');
  }
  out.append("}}");
  return json::Indent(out, 2) + "\n";
}

int Run(int argc, char** argv) {
  const std::string workflow = argc > 1 ? argv[1] : kDefaultWorkflow;

  // Standard output carries only the graph, so the start-up lines go to standard error.
  logging::DefaultLogger startup_log(2);
  conf::Config config;
  conf::Resolve(conf::ProcessSources(), startup_log, &config);
  const std::string& url = config.PlekCatalogUrl;

  if (Status s = http::GlobalInit(); !s.ok()) {
    (void)WriteAll(2, "plek-inspect: " + s.message() + "\n");
    return 1;
  }
  graph::Graph g;
  graph::WorkspaceList workspaces;
  if (Status s = g.GetGraphList(url, &workspaces); !s.ok()) {
    (void)WriteAll(2, "plek-inspect: cannot get the workspace list from " +
                          http::RedactPassword(url) + ": " + s.message() + "\n");
    return 1;
  }
  std::vector<std::string> names;
  names.reserve(workspaces.size());
  for (const auto& entry : workspaces) names.push_back(entry.first);
  std::sort(names.begin(), names.end());

  const auto it = workspaces.find(workflow);
  if (it == workspaces.end()) {
    std::string msg =
        "plek-inspect: no workflow \"" + workflow + "\" in the workspace list; it has:\n";
    for (const auto& name : names) msg.append("  ").append(name).push_back('\n');
    (void)WriteAll(2, msg);
    return 2;
  }
  if (Status s = g.LoadFrom(it->second); !s.ok()) {
    (void)WriteAll(2,
                   "plek-inspect: workflow \"" + workflow + "\" not loaded: " + s.message() + "\n");
  }
  return WriteAll(1, GraphJson(names, g)) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace plek

int main(int argc, char** argv) { return plek::Run(argc, argv); }
