// The JSON layer against RapidJSON: decoding one catalog-sized record, walking a large workspace
// list with the text form of every workflow, and building its name -> text map. Run a Release
// build.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/generated_catalog.h"
#include "json/decode.h"
#include "json/result.h"
#include "json/text_map.h"
#include "models/computing.h"

// Live heap bytes, to show what a walk costs beside the document it reads. The benchmarks run on
// one thread, so plain counters do.
namespace {
size_t g_live = 0;
size_t g_peak = 0;
}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  g_live += n;
  if (g_live > g_peak) g_peak = g_live;
  return static_cast<char*>(p) + 16;
}
// g++ takes the free below for one of memory that operator new gave out: it is the malloc'd block
// that this operator new made, 16 bytes before what it returned.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  g_live -= *reinterpret_cast<size_t*>(base);
  std::free(base);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// The record as a catalog service sends it (no white space) or pretty-printed, by argument.
const std::string& Record(bool compact) {
  static const std::string compact_text =
      plek::bench::CompactJson(plek::bench::ComputingRecordWithUnknownMembers());
  return compact ? compact_text : plek::bench::ComputingRecordWithUnknownMembers();
}

void BM_DecodeRecord(benchmark::State& state) {
  const std::string& text = Record(state.range(0) != 0);
  for (auto _ : state) {
    plek::models::ComputingModel c;
    const plek::json::DecodeStatus status = plek::json::Decode(text, &c);
    if (!status.ok()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeRecord)->ArgName("compact")->Arg(0)->Arg(1);

void BM_RapidJsonDomRecord(benchmark::State& state) {
  const std::string& text = Record(state.range(0) != 0);
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJsonDomRecord)->ArgName("compact")->Arg(0)->Arg(1);

// A workspace list of about 50 MB: workflows as objects, every tenth as a JSON string.
const std::string& WorkspaceText() {
  static const std::string text = [] {
    std::string w;
    w.reserve(52u << 20);
    w += "{\"Workflows\": {";
    for (int i = 0; w.size() < (50u << 20); ++i) {
      if (i != 0) w += ",";
      std::string flow =
          R"({"graph": {"graph": {"xml": "%3CmxGraphModel%3E%3Croot%3E%3CmxCell%20id%3D%220%22%2F%3E%3C%2Froot%3E%3C%2FmxGraphModel%3E"},
 "items": {"a1": {"id": "a1", "x": 120.5, "y": 40, "width": 80, "height": 60, "itemResource": {"computing": {"name": "alpr", "price": 12}}}}},
 "computing": {"c-)" +
          std::to_string(i) +
          R"(": {"referenceID": "5099803df3f4948bd2f98391", "name": "alpr", "arguments": ["--country", "eu"], "execution_requirements": {"cpus": 4, "ram": 8192}}},
 "datacenter": {"d-1": {"referenceID": "6099803df3f4948bd2f98392", "hosts": ["node-1.example.org", "node-2.example.org"], "cpu": {"cores": 16}}},
 "data": {"s-1": {"referenceID": "7099803df3f4948bd2f98393", "protocol": ["https", "s3"]}},
 "storage": {"t-1": {"referenceID": "8099803df3f4948bd2f98394", "URL": "s3://bucket/path"}},
 "links": {"l-1": {"source": "s-1", "destination": "c-)" +
          std::to_string(i) +
          R"(", "dcLink": false}, "l-2": {"source": "c-1", "destination": "d-1", "dcLink": true}},
 "shared": [], "version": 3, "enabled": true, "note": "caf\u00e9 \"quoted\" text"})";
      w += "\"name-" + std::to_string(i) + "\": ";
      if (i % 10 == 9) {
        w += '"';
        for (const char c : flow) {
          if (c == '"' || c == '\\') w += '\\';
          if (c == '\n') {
            w += "\\n";
            continue;
          }
          w += c;
        }
        w += '"';
      } else {
        w += flow;
      }
    }
    w += "}}";
    return w;
  }();
  return text;
}

void BM_WalkWorkspace(benchmark::State& state) {
  const std::string& doc = WorkspaceText();
  size_t peak_extra = 0;
  for (auto _ : state) {
    const size_t live_before = g_live;
    g_peak = live_before;
    size_t count = 0;
    size_t bytes = 0;
    plek::json::Lookup(doc, "Workflows")
        .Walk([&](std::string_view name, const plek::json::Result& value) {
          const std::string text = value.Text();
          bytes += text.size() + name.size();
          ++count;
          return true;
        });
    benchmark::DoNotOptimize(bytes);
    if (count == 0) state.SkipWithError("no workflows");
    peak_extra = std::max(peak_extra, g_peak - live_before);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["doc_MB"] = static_cast<double>(doc.size()) / 1e6;
  state.counters["walk_heap_peak_KB"] = static_cast<double>(peak_extra) / 1e3;
}
BENCHMARK(BM_WalkWorkspace)->Unit(benchmark::kMillisecond);

// What the workspace list request does with its answer: the name -> text form map of "Workflows",
// keeping the body it came from. The copy of the body that each run takes stands for the answer
// and is not timed; the peak counts the body and the map together, against the body's size.
void BM_WorkspaceTextMap(benchmark::State& state) {
  const std::string& doc = WorkspaceText();
  double peak_ratio = 0;
  size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string body = doc;
    const size_t live_before = g_live - body.capacity();
    g_peak = g_live;
    state.ResumeTiming();
    plek::json::TextMap map = plek::json::TextMap::FromMemberWalk(std::move(body), "Workflows");
    entries = map.size();
    benchmark::DoNotOptimize(map);
    state.PauseTiming();
    peak_ratio = std::max(peak_ratio, static_cast<double>(g_peak - live_before) / doc.size());
    {
      const plek::json::TextMap gone = std::move(map);  // freed outside the timing
    }
    state.ResumeTiming();
  }
  if (entries == 0) state.SkipWithError("no workflows");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["heap_peak_over_body"] = peak_ratio;
}
BENCHMARK(BM_WorkspaceTextMap)->Unit(benchmark::kMillisecond);

// The same map with every text copied out of the body, as a std::unordered_map of strings.
void BM_WorkspaceCopiedMap(benchmark::State& state) {
  const std::string& doc = WorkspaceText();
  double peak_ratio = 0;
  size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string body = doc;
    const size_t live_before = g_live - body.capacity();
    g_peak = g_live;
    state.ResumeTiming();
    std::unordered_map<std::string, std::string> map;
    plek::json::Lookup(body, "Workflows")
        .Walk([&map](std::string_view name, const plek::json::Result& value) {
          map.insert_or_assign(std::string(name), value.Text());
          return true;
        });
    entries = map.size();
    benchmark::DoNotOptimize(map);
    state.PauseTiming();
    peak_ratio = std::max(peak_ratio, static_cast<double>(g_peak - live_before) / doc.size());
    map = {};
    body = {};
    state.ResumeTiming();
  }
  if (entries == 0) state.SkipWithError("no workflows");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["heap_peak_over_body"] = peak_ratio;
}
BENCHMARK(BM_WorkspaceCopiedMap)->Unit(benchmark::kMillisecond);

void BM_RapidJsonWorkspace(benchmark::State& state) {
  const std::string& doc = WorkspaceText();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    if (d.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RapidJsonWorkspace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
