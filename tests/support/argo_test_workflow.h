// A loaded workflow built in memory for the Argo manifest's tests: one that uses every row of
// the mapping (every container field, a task waiting through a storage, an input, an output, a
// datacenter placement), with the load report a whole load gives it.
//
// Plain values; one test thread each.
#pragma once

#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/load_report.h"

namespace plek::handoff::testing {

inline models::ComputingModel Computing(const std::string& key, const std::string& image) {
  models::ComputingModel r;
  r.ID = key;
  r.NEW.Image = image;
  return r;
}

// Reports the graph's components as loaded with status 200, in load order.
inline void ReportAllLoaded(const graph::Graph& g, graph::LoadReport* report) {
  report->components.clear();
  g.ForEachList([report](catalog::ResourceKind kind, const auto& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      graph::ComponentReport& c = report->components.emplace_back();
      c.kind = kind;
      c.index = i;
      c.workflow_id = list[i].ID;
      c.catalog_id = "id-" + list[i].ID;
      c.outcome = graph::ComponentOutcome::kLoaded;
      c.request.emplace().status = 200;
    }
  });
}

// fetch -> raw (data) -> train -> models (storage) -> serve; train placed in "gpu-dc".
inline void EveryRowWorkflow(graph::Graph* g, graph::LoadReport* report) {
  models::ComputingModel fetch = Computing("fetch", "registry.example.org/fetch:1");
  fetch.NEW.Command = "/fetch";
  fetch.NEW.Arguments = {"--all", "0.75"};
  fetch.NEW.Environment = {"MODE=full", "EMPTY=", "URL=a=b"};
  fetch.NEW.Ports = {"8080", "8081/tcp", "53/udp", "9/SCTP"};
  models::ComputingModel train = Computing("Train Model", "registry.example.org/train:2");
  train.NEW.ExecutionRequirements.CPUs = 8;
  train.NEW.ExecutionRequirements.RAM = 16384;
  train.NEW.ExecutionRequirements.GPUs = 2;
  models::ComputingModel serve = Computing("serve", "registry.example.org/serve:3");
  serve.NEW.ExecutionRequirements.CPUs = 1;
  g->Computings = {fetch, train, serve};

  models::DatacenterModel dc;
  dc.ID = "gpu-dc";
  dc.NEW.Acronym = "DC_GPU_1";
  g->Datacenters = {dc};
  models::DataModel raw;
  raw.ID = "raw";
  raw.NEW.Location = "s3://bucket/raw/";
  g->Datas = {raw};
  models::StorageModel out;
  out.ID = "models";
  out.NEW.URL = "s3://bucket/models/";
  g->Storages = {out};

  g->Links.emplace();
  (*g->Links)["l1"] = {"fetch", "raw", false};
  (*g->Links)["l2"] = {"raw", "Train Model", false};
  (*g->Links)["l3"] = {"Train Model", "models", false};
  (*g->Links)["l4"] = {"models", "serve", false};
  (*g->Links)["l5"] = {"Train Model", "gpu-dc", true};
  ReportAllLoaded(*g, report);
}

}  // namespace plek::handoff::testing
