// bench-driver: the measurements behind scripts/bench.sh. Each mode prints rows of the table (see
// ratio_row.h): every ratio is ours over a yardstick measured beside it in the same run, once per
// pair, the pairs interleaved with the order of the sides turning, so that a drift of the machine
// falls on both sides alike.
//
//   bench-driver load --server BIN --work DIR [--small 1000] [--mid 10000] [--large 100000]
//                     [--runs 7] [--large-pairs 5] [--only load|curl|floor]
//   bench-driver list --server BIN --work DIR [--runs 7] [--mb 50]
//   bench-driver startup --scheduler BIN --trivial BIN --trivial-cxx BIN --work DIR [--runs 50]
//   bench-driver decode [--pairs 9]
//   bench-driver handoff --server BIN --inspect BIN --work DIR [--runs 11] [--chain 10000]
//                        [--circle 400] [--fan 4000]
//   bench-driver memory-child URL WORKFLOWS   (run by list: one GetGraphList, then VmHWM)
//   bench-driver hostile-memory-child URL     (run by list: the same of one name repeated)
//
// --large 0 skips N = 100,000. --only runs one side of the load alone at --mid, for a profiler
// (no rows); under callgrind with --collect-atstart=no only those runs are counted.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/child_process.h"
#include "bench/curl_loop.h"
#include "bench/generated_catalog.h"
#include "bench/json_yardsticks.h"
#include "bench/ratio_row.h"
#include "bench/socket_client.h"
#include "catalog_server/catalog_server.h"
#include "graph/graph.h"
#include "http/global_init.h"
#include "http/http_query.h"
#include "json/decode.h"

extern char** environ;

namespace plek::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// User CPU time of this process so far. System time is mostly waking the server and swings with
// the machine's load, so it would only add noise; scripts/bench.sh counts the system calls.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

Timing Timed(const std::function<void()>& run) {
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  run();
  return {SecondsSince(start), CpuSeconds() - cpu};
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench-driver: %s\n", why.c_str());
  StopAllServers();  // exit() runs no destructors; no server may outlive us
  std::exit(1);
}

void Check(const Status& s) {
  if (!s.ok()) Die(s.message());
}

struct Flags {
  std::map<std::string, std::string> values;

  std::string Get(const std::string& name, const std::string& fallback = "") const {
    const auto it = values.find(name);
    if (it != values.end()) return it->second;
    if (fallback.empty()) Die("missing --" + name);
    return fallback;
  }
  int Int(const std::string& name, int fallback) const {
    return std::atoi(Get(name, std::to_string(fallback)).c_str());
  }
};

Flags ParseFlags(int argc, char** argv, int first) {
  Flags flags;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.starts_with("--") || i + 1 >= argc) Die("bad argument " + arg);
    flags.values[arg.substr(2)] = argv[++i];
  }
  return flags;
}

void MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Die("cannot create " + path);
}

// `path` made absolute, so it still names the file after a chdir.
std::string Absolute(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (resolved == nullptr) Die("no such file: " + path);
  return resolved.get();
}

int PortOf(const std::string& base_url) {
  return std::atoi(base_url.c_str() + base_url.rfind(':') + 1);
}

std::string Ms(double seconds) { return Fixed(seconds * 1e3, 1) + " ms"; }

std::string PerComponent(double seconds, size_t n) {
  return Ms(seconds) + " (" + Fixed(seconds / static_cast<double>(n) * 1e6, 2) + " us/comp)";
}

// --- load -------------------------------------------------------------------------------------

// One full load, timed from the new graph to the end of LoadFrom, then checked: every component
// is there with the catalog's values under the workflow's own.
Timing TimedLoad(const std::string& base_url, size_t n) {
  auto graph = std::make_unique<graph::Graph>();
  const Timing timing = Timed([&] {
    graph::WorkspaceList list;
    Check(graph->GetGraphList(base_url, &list));
    const auto it = list.find(kLoadWorkflow);
    if (it == list.end()) Die("the workspace list has no " + std::string(kLoadWorkflow));
    Check(graph->LoadFrom(it->second));
  });
  if (graph->Computings.size() != n) {
    Die("loaded " + std::to_string(graph->Computings.size()) + " of " + std::to_string(n));
  }
  for (const size_t k : {size_t{0}, n / 2, n - 1}) {
    const models::ComputingModel& c = graph->Computings[k];
    if (c.ID != "c-" + std::to_string(k) || c.NEW.Name != ComponentName(k) ||
        c.NEW.Image != ComputingImage(k) || c.NEW.ExecutionRequirements.GPUs != 2) {
      Die("component " + std::to_string(k) + " loaded wrong");
    }
  }
  if (!graph->Links || graph->Links->size() != n - 1) Die("links loaded wrong");
  return timing;
}

// A catalog of N components served by its own catalog-server process.
struct LoadCatalog {
  size_t n = 0;
  std::vector<std::string> paths;
  size_t bytes = 0;  // Of every answer body, the list's included.
  ServerProcess server;

  Timing Load() const { return TimedLoad(server.base_url(), n); }
  Timing Curl(bool no_signal = false) const {
    size_t read = 0;
    const Timing t =
        Timed([&] { Check(CurlLoop(server.base_url(), paths, {.no_signal = no_signal}, &read)); });
    if (read != bytes) Die("the libcurl loop read unexpected bodies");
    return t;
  }
  Timing Floor() const {
    size_t read = 0;
    const Timing t = Timed([&] { Check(SocketLoop(PortOf(server.base_url()), paths, &read)); });
    if (read != bytes) Die("the floor read unexpected bodies");
    return t;
  }
};

void StartCatalog(const std::string& server, const std::string& work, const std::string& records,
                  size_t n, LoadCatalog* catalog) {
  const std::string dir = work + "/load-" + std::to_string(n);
  MakeDir(dir);
  const std::string list = LoadWorkspaceList(n);
  Check(WriteFile(dir + "/workspace_list.json", list));
  ::unlink((dir + "/computing").c_str());
  if (::symlink(records.c_str(), (dir + "/computing").c_str()) != 0) Die("symlink failed");
  catalog->n = n;
  catalog->paths = LoadPaths(n);
  catalog->bytes = list.size();
  for (size_t i = 0; i < n; ++i) catalog->bytes += ComputingRecord(i).size();
  Check(catalog->server.Start(server, dir, work));
  // The server reads each record once; the client side's first run pays its own start.
  catalog->Floor();
  catalog->Load();
}

std::string Describe(const catalog_server::RecordedRequest& r) {
  std::string text = r.method + " " + r.target;
  for (const auto& [name, value] : r.headers) text += "\n    " + name + ": " + value;
  return text;
}

// The yardsticks must send what our client sends, or the rows compare unequal work: each of the
// three sends the same two requests to a server that sets a cookie, and what arrived must match.
void CheckSameRequests() {
  catalog_server::CatalogServer server({.set_cookies = {"bench=1; Path=/"}});
  Check(server.Start());
  const std::string path = "v1/computing/" + ComputingId(0);
  server.SetRule("/" + path, {.status = 200, .body = "{}"});
  const auto sent = [&](const std::function<void()>& run) {
    server.ClearRequests();
    run();
    const std::vector<catalog_server::RecordedRequest> requests = server.Requests();
    if (requests.size() != 2)
      Die("a yardstick sent " + std::to_string(requests.size()) + " requests");
    return requests;
  };
  const auto ours = sent([&] {
    http::HttpQuery query;
    query.Init(server.BaseUrl());
    std::string body;
    Check(query.Get(path, &body));
    Check(query.Get(path, &body));
  });
  size_t bytes = 0;
  const auto curl = sent([&] { Check(CurlLoop(server.BaseUrl(), {path, path}, {}, &bytes)); });
  const auto floor = sent([&] { Check(SocketLoop(server.port(), {path, path}, &bytes)); });
  for (size_t i = 0; i < 2; ++i) {
    const std::string want = Describe(ours[i]);
    if (Describe(curl[i]) != want || Describe(floor[i]) != want) {
      Die("the yardsticks' requests differ from ours:\n  ours:  " + want +
          "\n  curl:  " + Describe(curl[i]) + "\n  floor: " + Describe(floor[i]));
    }
  }
}

int Load(const Flags& flags) {
  const std::string server = Absolute(flags.Get("server"));
  const std::string work = Absolute(flags.Get("work"));
  // LoadFrom writes graph.xml into the working directory.
  if (::chdir(work.c_str()) != 0) Die("cannot enter the work directory");
  const size_t small = static_cast<size_t>(flags.Int("small", 1000));
  const size_t mid = static_cast<size_t>(flags.Int("mid", 10000));
  const size_t large = static_cast<size_t>(flags.Int("large", 100000));
  const int runs = std::max(flags.Int("runs", 7), 1);
  const int large_pairs = std::max(flags.Int("large-pairs", 5), 1);
  const std::string only = flags.Get("only", "all");

  const std::string records = work + "/records";
  MakeDir(records);
  Check(WriteComputingRecords(records, only != "all" ? mid : std::max({small, mid, large})));
  CheckSameRequests();

  LoadCatalog at_mid;
  std::fprintf(stderr, "  starting the N=%zu catalog\n", mid);
  StartCatalog(server, work, records, mid, &at_mid);
  if (only != "all") {
    for (int r = 0; r < runs; ++r) {
      // Under callgrind --collect-atstart=no, only these runs count; elsewhere a no-op.
      CALLGRIND_TOGGLE_COLLECT;
      const Timing t = only == "load"   ? at_mid.Load()
                       : only == "curl" ? at_mid.Curl()
                                        : at_mid.Floor();
      CALLGRIND_TOGGLE_COLLECT;
      std::fprintf(stderr, "  %s N=%zu: %.1f ms\n", only.c_str(), mid, t.wall * 1e3);
    }
    return 0;
  }

  // Load, the libcurl loop, the loop without signals and the floor, in turning order.
  std::vector<double> load, curl, quiet, floor, vs_curl, vs_quiet, vs_floor, cpu_vs_curl;
  for (int r = 0; r < runs; ++r) {
    Timing t[4];
    for (int k = 0; k < 4; ++k) {
      switch ((k + r) % 4) {
        case 0:
          t[0] = at_mid.Load();
          break;
        case 1:
          t[1] = at_mid.Curl();
          break;
        case 2:
          t[2] = at_mid.Curl(/*no_signal=*/true);
          break;
        default:
          t[3] = at_mid.Floor();
          break;
      }
    }
    std::fprintf(stderr,
                 "  N=%zu pair %d: load %.1f ms, libcurl %.1f, quiet libcurl %.1f, floor %.1f\n",
                 mid, r + 1, t[0].wall * 1e3, t[1].wall * 1e3, t[2].wall * 1e3, t[3].wall * 1e3);
    load.push_back(t[0].wall);
    curl.push_back(t[1].wall);
    quiet.push_back(t[2].wall);
    floor.push_back(t[3].wall);
    vs_curl.push_back(t[0].wall / t[1].wall);
    vs_quiet.push_back(t[0].wall / t[2].wall);
    vs_floor.push_back(t[0].wall / t[3].wall);
    cpu_vs_curl.push_back(t[0].cpu / t[1].cpu);
  }
  const std::string n_text = "N=" + std::to_string(mid);
  PrintRow({"load " + n_text + " vs plain libcurl loop (our headers, gzip on)",
            PerComponent(Summarize(load).median, mid), PerComponent(Summarize(curl).median, mid),
            vs_curl, "<= 1.00", 1.00});
  PrintRow({"load " + n_text + " vs floor (blocking send/recv)",
            PerComponent(Summarize(load).median, mid), PerComponent(Summarize(floor).median, mid),
            vs_floor, "<= 2.00", 2.00});
  PrintRow({"  load " + n_text + " vs the libcurl loop with CURLOPT_NOSIGNAL",
            PerComponent(Summarize(load).median, mid), PerComponent(Summarize(quiet).median, mid),
            vs_quiet, "", 0});
  PrintRow({"  client user CPU, load vs plain libcurl loop", "", "", cpu_vs_curl, "", 0});
  at_mid.server.Stop();

  if (large == 0) return 0;
  LoadCatalog at_small, at_large;
  std::fprintf(stderr, "  starting the N=%zu and N=%zu catalogs\n", small, large);
  StartCatalog(server, work, records, small, &at_small);
  StartCatalog(server, work, records, large, &at_large);
  const auto per = [](double seconds, size_t n) { return seconds / static_cast<double>(n); };
  std::vector<double> growth, floor_growth, small_load, large_load;
  for (int p = 0; p < large_pairs; ++p) {
    // The small side is short, so three of its runs stand for it.
    const auto small_side = [&](bool floor_side) {
      std::vector<double> w;
      for (int i = 0; i < 3; ++i)
        w.push_back((floor_side ? at_small.Floor() : at_small.Load()).wall);
      return Summarize(w).median;
    };
    double s = 0, l = 0, sf = 0, lf = 0;
    if (p % 2 == 0) {
      s = small_side(false);
      l = at_large.Load().wall;
      lf = at_large.Floor().wall;
      sf = small_side(true);
    } else {
      lf = at_large.Floor().wall;
      sf = small_side(true);
      s = small_side(false);
      l = at_large.Load().wall;
    }
    std::fprintf(stderr, "  pair %d: N=%zu %.1f ms, N=%zu %.1f ms (floor %.1f, %.1f)\n", p + 1,
                 small, s * 1e3, large, l * 1e3, sf * 1e3, lf * 1e3);
    small_load.push_back(s);
    large_load.push_back(l);
    growth.push_back(per(l, large) / per(s, small));
    floor_growth.push_back(per(lf, large) / per(sf, small));
  }
  const std::string label =
      "per component N=" + std::to_string(large) + " vs N=" + std::to_string(small);
  PrintRow({label + " (load, interleaved)", PerComponent(Summarize(large_load).median, large),
            PerComponent(Summarize(small_load).median, small), growth, "<= 1.10", 1.10});
  PrintRow({"  the same for the floor", "", "", floor_growth, "", 0});
  return 0;
}

// --- list: GetGraphList's map and its peak memory ------------------------------------------------

// The kB value of `field` in /proc/self/status.
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t len = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':') {
      return std::atol(line.c_str() + len + 1);
    }
  }
  return -1;
}

int MemoryChild(const std::string& url, size_t workflows) {
  Check(http::GlobalInit());
  graph::Graph graph;
  graph::WorkspaceList list;
  const long baseline = StatusKb("VmHWM");
  Check(graph.GetGraphList(url, &list));
  const long peak = StatusKb("VmHWM");
  if (list.size() != workflows) Die("read " + std::to_string(list.size()) + " workflows");
  // One as an object, one given as a JSON string: both must come back as the workflow's text.
  if (list.at("flow-0") != LargeWorkflow(0) || list.at("flow-9") != LargeWorkflow(9)) {
    Die("workflow text read wrong");
  }
  std::printf("%ld %ld\n", baseline, peak);
  return 0;
}

// One GetGraphList of a list that repeats one name with a short number of a long text form
// ("a":1e308, 309 digits): the map keeps one text, so the peak stays near the list's own size.
int HostileMemoryChild(const std::string& url) {
  Check(http::GlobalInit());
  graph::Graph graph;
  graph::WorkspaceList list;
  const long baseline = StatusKb("VmHWM");
  Check(graph.GetGraphList(url, &list));
  const long peak = StatusKb("VmHWM");
  if (list.size() != 1 || list["a"].size() != 309) Die("hostile list read wrong");
  std::printf("%ld %ld\n", baseline, peak);
  return 0;
}

// The peak RSS row of the hostile list above, `mb` megabytes of it.
void HostileListRow(const std::string& server, const std::string& work, const char* self, size_t mb,
                    int runs) {
  const std::string dir = work + "/hostile-list";
  MakeDir(dir);
  std::string doc = "{\"Workflows\":{\"a\":1e308";
  while (doc.size() < (mb << 20)) doc += ",\"a\":1e308";
  doc += "}}";
  Check(WriteFile(dir + "/workspace_list.json", doc));
  ServerProcess catalog;
  Check(catalog.Start(server, dir, work));
  const double doc_mb = static_cast<double>(doc.size()) / 1e6;
  std::vector<double> per_doc, extra_mb;
  for (int r = 0; r < runs; ++r) {
    std::string out;
    Check(Capture({self, "hostile-memory-child", catalog.base_url()}, &out));
    long baseline = 0, peak = 0;
    if (std::sscanf(out.c_str(), "%ld %ld", &baseline, &peak) != 2) Die("hostile child: " + out);
    const double extra = static_cast<double>(peak - baseline) * 1024 / 1e6;
    extra_mb.push_back(extra);
    per_doc.push_back(extra / doc_mb);
  }
  PrintRow({"GetGraphList peak RSS, one name repeated with 1e308, over the list",
            Fixed(Summarize(extra_mb).median, 1) + " MB", Fixed(doc_mb, 1) + " MB list", per_doc,
            "<= 1.30", 1.30});
}

int List(const Flags& flags, const char* self) {
  const std::string server = flags.Get("server");
  const std::string work = flags.Get("work");
  const int runs = std::max(flags.Int("runs", 7), 1);
  const size_t mb = static_cast<size_t>(flags.Int("mb", 50));
  const std::string dir = work + "/list";
  MakeDir(dir);
  size_t workflows = 0;
  const std::string doc = LargeWorkspaceList(mb << 20, &workflows);
  Check(WriteFile(dir + "/workspace_list.json", doc));
  ServerProcess catalog;
  Check(catalog.Start(server, dir, work));
  const std::string url = catalog.base_url();
  const double doc_mb = static_cast<double>(doc.size()) / 1e6;

  // GetGraphList whole, and the fetch alone: the map's work is the first less the second of the
  // same pair. Beside it simdjson builds the same map from a body fetched beforehand, its padding
  // made room for outside the clock.
  SimdjsonWorkspaceMap simdjson;
  graph::WorkspaceList ours_map;
  std::unordered_map<std::string, std::string> simd_map;
  const auto ours = [&] {
    graph::Graph graph;
    graph::WorkspaceList list;
    const Timing t = Timed([&] { Check(graph.GetGraphList(url, &list)); });
    ours_map = std::move(list);
    return t.wall;
  };
  const auto fetch = [&](std::string* body) {
    http::HttpQuery query;
    return Timed([&] {
             query.Init(url);
             Check(query.Get("v1/workspace/list", body));
           })
        .wall;
  };
  const auto theirs = [&] {
    std::string body;
    (void)fetch(&body);
    body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
    std::unordered_map<std::string, std::string> map;
    const Timing t = Timed([&] {
      if (!simdjson.Build(&body, &map)) Die("simdjson could not read the workspace list");
    });
    simd_map = std::move(map);
    return t.wall;
  };
  ours();
  theirs();
  // Entry by entry, so the check holds whether the list keeps its texts as strings or as views.
  bool same = ours_map.size() == workflows && simd_map.size() == workflows;
  for (const auto& [name, text] : ours_map) {
    const auto it = simd_map.find(std::string(name));
    same = same && it != simd_map.end() && std::string_view(text) == it->second;
  }
  if (!same) {
    Die("simdjson's map differs from GetGraphList's");
  }
  std::vector<double> work_ratio, ours_work, theirs_work, fetches;
  for (int r = 0; r < runs; ++r) {
    double t[3] = {};
    for (int k = 0; k < 3; ++k) {
      std::string body;
      switch ((k + r) % 3) {
        case 0:
          t[0] = ours();
          break;
        case 1:
          t[1] = theirs();
          break;
        default:
          t[2] = fetch(&body);
          break;
      }
    }
    std::fprintf(stderr, "  pair %d: GetGraphList %.1f ms, fetch %.1f ms, simdjson map %.1f ms\n",
                 r + 1, t[0] * 1e3, t[2] * 1e3, t[1] * 1e3);
    ours_work.push_back(t[0] - t[2]);
    theirs_work.push_back(t[1]);
    fetches.push_back(t[2]);
    work_ratio.push_back((t[0] - t[2]) / t[1]);
  }
  const double ours_s = Summarize(ours_work).median, theirs_s = Summarize(theirs_work).median;
  PrintRow({"GetGraphList's map of a " + Fixed(doc_mb, 0) +
                " MB list (its time less the fetch's) vs simdjson On-Demand's",
            Ms(ours_s) + " (" + Fixed(doc_mb / 1e3 / ours_s, 2) + " GB/s; fetch " +
                Ms(Summarize(fetches).median) + ")",
            Ms(theirs_s) + " (" + Fixed(doc_mb / 1e3 / theirs_s, 2) + " GB/s)", work_ratio,
            "<= 1.00", 1.00});

  std::vector<double> per_doc, extra_mb;
  for (int r = 0; r < std::max(runs, 5); ++r) {
    std::string out;
    Check(Capture({self, "memory-child", url, std::to_string(workflows)}, &out));
    long baseline = 0, peak = 0;
    if (std::sscanf(out.c_str(), "%ld %ld", &baseline, &peak) != 2) Die("memory-child: " + out);
    const double extra = static_cast<double>(peak - baseline) * 1024 / 1e6;
    extra_mb.push_back(extra);
    per_doc.push_back(extra / doc_mb);
  }
  PrintRow({"GetGraphList peak RSS, " + std::to_string(workflows) + " workflows, over the list",
            Fixed(Summarize(extra_mb).median, 1) + " MB", Fixed(doc_mb, 1) + " MB list", per_doc,
            "<= 1.30", 1.30});
  HostileListRow(server, work, self, std::min<size_t>(mb, 20), std::max(runs, 5));
  return 0;
}

// --- start-up ----------------------------------------------------------------------------------

// The environment of this process without proxies or the service's own variables, plus `extra`.
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.starts_with("PLEKSCHEDULER_") || name.ends_with("_PROXY")) continue;
    env.push_back(std::move(entry));
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

int Startup(const Flags& flags) {
  const std::string scheduler = Absolute(flags.Get("scheduler"));
  const std::string trivial = Absolute(flags.Get("trivial"));
  const std::string trivial_cxx = Absolute(flags.Get("trivial-cxx"));
  const int runs = std::max(flags.Int("runs", 50), 1);
  if (::chdir(flags.Get("work").c_str()) != 0) Die("cannot enter the work directory");

  // Bound and never listening: a loopback port that refuses connections and that nobody else
  // can take while we measure.
  const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (closed < 0 || ::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Die("cannot reserve a loopback port");
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  const std::vector<std::string> env = CleanEnvironment({"PLEKSCHEDULER__PLEK-CATALOG=" + url});

  // The service must take its fatal exit (status 1), the yardsticks their clean one.
  const struct {
    const std::string& program;
    int exit_code;
  } programs[] = {{scheduler, 1}, {trivial, 0}, {trivial_cxx, 0}};
  const auto run = [&](size_t which) {
    double seconds = 0;
    int code = 0;
    Check(TimedRun({programs[which].program}, env, &seconds, &code));
    if (code != programs[which].exit_code) {
      Die(programs[which].program + " exited with " + std::to_string(code) + ", not " +
          std::to_string(programs[which].exit_code));
    }
    return seconds;
  };
  // Unmeasured: the first execs also fault the libraries into the page cache.
  for (int i = 0; i < 5; ++i) {
    for (size_t p = 0; p < 3; ++p) run(p);
  }
  std::vector<double> seconds[3], ratio, ratio_cxx;
  for (int r = 0; r < runs; ++r) {
    double t[3] = {};
    for (size_t k = 0; k < 3; ++k) {
      const size_t p = (k + static_cast<size_t>(r)) % 3;  // Each program takes each place in turn.
      t[p] = run(p);
    }
    for (size_t p = 0; p < 3; ++p) seconds[p].push_back(t[p]);
    ratio.push_back(t[0] / t[1]);
    ratio_cxx.push_back(t[0] / t[2]);
  }
  ::close(closed);
  PrintRow({"start-up, unreachable catalog, exec to exit vs curl_global_init only",
            Fixed(Summarize(seconds[0]).median * 1e3, 2) + " ms",
            Fixed(Summarize(seconds[1]).median * 1e3, 2) + " ms", ratio, "<= 1.30", 1.30});
  PrintRow({"  the same beside curl_global_init in C++ (libstdc++ loaded)",
            Fixed(Summarize(seconds[0]).median * 1e3, 2) + " ms",
            Fixed(Summarize(seconds[2]).median * 1e3, 2) + " ms", ratio_cxx, "", 0});
  return 0;
}

// --- decode ------------------------------------------------------------------------------------

int DecodeRows(const Flags& flags) {
  const int pairs = std::max(flags.Int("pairs", 9), 1);
  static const struct {
    const char* name;
    std::string text;
  } kRecords[] = {
      {"as served", ComputingRecord(7)},
      {"compact", CompactJson(ComputingRecord(7))},
      {"with unknown members", ComputingRecordWithUnknownMembers()},
  };
  for (const auto& record : kRecords) {
    const std::string& text = record.text;
    const simdjson::padded_string padded(text);
    SimdjsonRecord simdjson;

    models::ComputingModel ours_record, simd_record, rapid_record;
    if (!json::Decode(text, &ours_record).ok() || !simdjson.Decode(padded, &simd_record) ||
        !RapidJsonDecode(text, &rapid_record)) {
      Die("a decoder refused the computing record");
    }
    if (!(ours_record == simd_record) || !(ours_record == rapid_record)) {
      Die("the yardsticks filled the record otherwise than our decoder");
    }

    const auto ours = [&] {
      models::ComputingModel c;
      if (!json::Decode(text, &c).ok()) Die("decode failed");
      asm volatile("" : : "r"(&c) : "memory");
    };
    const auto simd = [&] {
      models::ComputingModel c;
      if (!simdjson.Decode(padded, &c)) Die("simdjson failed");
      asm volatile("" : : "r"(&c) : "memory");
    };
    const auto rapid = [&] {
      models::ComputingModel c;
      if (!RapidJsonDecode(text, &c)) Die("RapidJSON failed");
      asm volatile("" : : "r"(&c) : "memory");
    };
    // Enough repetitions for about 40 ms of ours, so a pair is not one clock tick.
    size_t reps = 1000;
    while (Timed([&] {
             for (size_t i = 0; i < reps; ++i) ours();
           }).wall < 0.04) {
      reps *= 2;
    }
    const auto timed = [&](const std::function<void()>& one) {
      return Timed([&] {
               for (size_t i = 0; i < reps; ++i) one();
             }).wall /
             static_cast<double>(reps);
    };
    std::vector<double> t_ours, t_simd, t_rapid, vs_simd, vs_rapid;
    for (int p = 0; p < pairs; ++p) {
      double t[3] = {};
      for (int k = 0; k < 3; ++k) {
        switch ((k + p) % 3) {
          case 0:
            t[0] = timed(ours);
            break;
          case 1:
            t[1] = timed(simd);
            break;
          default:
            t[2] = timed(rapid);
            break;
        }
      }
      t_ours.push_back(t[0]);
      t_simd.push_back(t[1]);
      t_rapid.push_back(t[2]);
      vs_simd.push_back(t[0] / t[1]);
      vs_rapid.push_back(t[0] / t[2]);
    }
    const auto rate = [&](const std::vector<double>& t) {
      const double s = Summarize(t).median;
      return Fixed(s * 1e9, 0) + " ns (" + Fixed(static_cast<double>(text.size()) / s / 1e6, 0) +
             " MB/s)";
    };
    const std::string what = std::string("decode ") + std::to_string(text.size()) + " B record (" +
                             record.name + ") into ComputingModel vs ";
    PrintRow({what + "simdjson DOM + fill", rate(t_ours), rate(t_simd), vs_simd, "<= 1.00", 1.00});
    PrintRow(
        {what + "RapidJSON DOM + fill", rate(t_ours), rate(t_rapid), vs_rapid, "<= 1.00", 1.00});
  }
  return 0;
}

// --- hand-off: plek-inspect --format argo beside --format json ---------------------------------

struct InspectRun {
  double seconds = 0;
  long peak_kb = 0;
};

// The hand-off rows of one shape: plek-inspect's Argo manifest beside its JSON report of the same
// load, exec to exit, each side's exit status checked, pairs in turning order.
void HandoffRows(const std::string& server, const std::string& inspect, const std::string& work,
                 HandoffShape shape, size_t n, int runs, const std::string& what, int argo_exit,
                 const std::string& time_target, double time_limit,
                 const std::string& memory_target, double memory_limit) {
  const std::string dir = work + "/handoff-" + std::to_string(static_cast<int>(shape));
  MakeDir(dir);
  for (const char* kind : {"/computing", "/data", "/storage"}) MakeDir(dir + kind);
  Check(WriteFile(dir + "/workspace_list.json", HandoffWorkspaceList(shape, n)));
  Check(WriteHandoffRecords(dir));
  ServerProcess catalog;
  Check(catalog.Start(server, dir, work));
  const std::vector<std::string> env =
      CleanEnvironment({"PLEKSCHEDULER__PLEK-CATALOG=" + catalog.base_url()});
  const auto run = [&](bool argo) {
    InspectRun r;
    int code = -1;
    Check(TimedRun({inspect, "--format", argo ? "argo" : "json", kLoadWorkflow}, env, &r.seconds,
                   &code, &r.peak_kb));
    const int want = argo ? argo_exit : 0;
    if (code != want) {
      Die(what + ": plek-inspect --format " + (argo ? "argo" : "json") + " exited with " +
          std::to_string(code) + ", not " + std::to_string(want));
    }
    return r;
  };
  if (argo_exit == 0) {
    // What the timed runs print: a manifest, laid out in groups past 200 tasks.
    std::string yaml;
    Check(Capture({"/usr/bin/env", "-i", "PLEKSCHEDULER__PLEK-CATALOG=" + catalog.base_url(),
                   inspect, "--format", "argo", kLoadWorkflow},
                  &yaml));
    if (!yaml.starts_with("apiVersion:") || yaml.find("name: \"group-1\"") == std::string::npos) {
      Die(what + ": the manifest is not laid out in groups");
    }
  }
  run(false);
  run(true);
  std::vector<double> json_s, argo_s, time_ratio, json_mb, argo_mb, memory_ratio;
  for (int r = 0; r < runs; ++r) {
    InspectRun json, argo;
    if (r % 2 == 0) {
      json = run(false);
      argo = run(true);
    } else {
      argo = run(true);
      json = run(false);
    }
    std::fprintf(stderr, "  %s pair %d: argo %.1f ms %ld kB, json %.1f ms %ld kB\n", what.c_str(),
                 r + 1, argo.seconds * 1e3, argo.peak_kb, json.seconds * 1e3, json.peak_kb);
    json_s.push_back(json.seconds);
    argo_s.push_back(argo.seconds);
    time_ratio.push_back(argo.seconds / json.seconds);
    json_mb.push_back(static_cast<double>(json.peak_kb) / 1024);
    argo_mb.push_back(static_cast<double>(argo.peak_kb) / 1024);
    memory_ratio.push_back(static_cast<double>(argo.peak_kb) / static_cast<double>(json.peak_kb));
  }
  PrintRow({what + ": --format argo vs --format json, exec to exit", Ms(Summarize(argo_s).median),
            Ms(Summarize(json_s).median), time_ratio, time_target, time_limit});
  PrintRow({"  the same, peak RSS", Fixed(Summarize(argo_mb).median, 1) + " MB",
            Fixed(Summarize(json_mb).median, 1) + " MB", memory_ratio, memory_target,
            memory_limit});
}

int Handoff(const Flags& flags) {
  const std::string server = Absolute(flags.Get("server"));
  const std::string inspect = Absolute(flags.Get("inspect"));
  const std::string work = Absolute(flags.Get("work"));
  if (::chdir(work.c_str()) != 0) Die("cannot enter the work directory");
  const int runs = std::max(flags.Int("runs", 11), 1);
  const size_t chain = static_cast<size_t>(flags.Int("chain", 10000));
  const size_t circle = static_cast<size_t>(flags.Int("circle", 400));
  const size_t fan = static_cast<size_t>(flags.Int("fan", 4000));
  const auto count = [](size_t n) { return std::to_string(n); };
  // The manifest's whole cost over the load that both sides share.
  HandoffRows(server, inspect, work, HandoffShape::kChain, chain, runs,
              "plek-inspect, " + count(chain) + " chained components of one record",
              /*argo_exit=*/0, "<= 1.20", 1.20, "", 0);
  // A run of about 20 ms, so exec and scheduling swing it by a few ms; the memory is steady and
  // shows that no path per task pair or cycle per closing link is kept.
  HandoffRows(server, inspect, work, HandoffShape::kCircle, circle, runs,
              "plek-inspect, " + count(circle) + " tasks in a circle through one data component",
              /*argo_exit=*/3, "<= 1.25", 1.25, "<= 1.10", 1.10);
  // n * n waits are read once and never kept, so the manifest takes less memory than the JSON
  // report of the same load.
  HandoffRows(server, inspect, work, HandoffShape::kFan, fan, runs,
              "plek-inspect, " + count(fan) + " x " + count(fan) + " tasks through one store",
              /*argo_exit=*/0, "<= 1.20", 1.20, "<= 1.00", 1.00);
  return 0;
}

}  // namespace
}  // namespace plek::bench

int main(int argc, char** argv) {
  using namespace plek::bench;
  if (argc < 2) Die("usage: bench-driver load|list|startup|decode|handoff|memory-child ...");
  const std::string mode = argv[1];
  if (mode == "memory-child") {
    if (argc != 4) Die("usage: bench-driver memory-child URL WORKFLOWS");
    return MemoryChild(argv[2], std::stoul(argv[3]));
  }
  if (mode == "hostile-memory-child") {
    if (argc != 3) Die("usage: bench-driver hostile-memory-child URL");
    return HostileMemoryChild(argv[2]);
  }
  const Flags flags = ParseFlags(argc, argv, 2);
  Check(plek::http::GlobalInit());
  if (mode == "load") return Load(flags);
  if (mode == "list") return List(flags, "/proc/self/exe");
  if (mode == "startup") return Startup(flags);
  if (mode == "decode") return DecodeRows(flags);
  if (mode == "handoff") return Handoff(flags);
  Die("unknown mode " + mode);
}
