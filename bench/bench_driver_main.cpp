// bench-driver: the measurements behind scripts/bench.sh. Each mode prints rows of the table as
// tab-separated fields: what, measured, beside it, ratio, target, verdict.
//
//   bench-driver load --server BIN --work DIR [--sizes 1000,10000,100000] [--runs 7]
//                     [--large-runs 3 (for N >= 100,000)] [--only load|floor]
//   bench-driver memory --server BIN --work DIR [--runs 5] [--mb 50]
//   bench-driver startup --scheduler BIN --trivial BIN --trivial-cxx BIN --work DIR [--runs 50]
//   bench-driver json --bench BIN [--repetitions 9]   (the JSON layer's benchmark, by medians)
//   bench-driver memory-child URL WORKFLOWS   (run by memory: one GetGraphList, then VmHWM)
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bare_transport.h"
#include "bench/child_process.h"
#include "bench/generated_catalog.h"
#include "graph/graph.h"
#include "http/global_init.h"
#include "json/result.h"

extern char** environ;

namespace plek::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// User CPU time of this process so far. Both sides make the same system calls; their system time
// is mostly waking the server and swings with the machine's load, so it would only add noise.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

// Wall and client user CPU time of one measured run.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench-driver: %s\n", why.c_str());
  StopAllServers();  // exit() runs no destructors; no server may outlive us
  std::exit(1);
}

void Check(const Status& s) {
  if (!s.ok()) Die(s.message());
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void Row(const std::string& what, const std::string& measured, const std::string& beside,
         double ratio, const std::string& target, double limit) {
  // Judged as shown, so a row never reads "1.00 <= 1.00 MISSED".
  const std::string shown = ratio > 0 ? Fixed(ratio, 2) : "";
  const std::string verdict = limit <= 0                                     ? ""
                              : std::strtod(shown.c_str(), nullptr) <= limit ? "ok"
                                                                             : "MISSED";
  std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", what.c_str(), measured.c_str(), beside.c_str(),
              shown.c_str(), target.c_str(), verdict.c_str());
  std::fflush(stdout);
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

// One full load, timed from the new graph to the end of LoadFrom, then checked: every component
// is there with the catalog's values under the workflow's own.
Timing TimedLoad(const std::string& base_url, size_t n) {
  auto graph = std::make_unique<graph::Graph>();
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  graph::WorkspaceList list;
  Check(graph->GetGraphList(base_url, &list));
  const auto it = list.find(kLoadWorkflow);
  if (it == list.end()) Die("the workspace list has no " + std::string(kLoadWorkflow));
  Check(graph->LoadFrom(it->second));
  const Timing timing{SecondsSince(start), CpuSeconds() - cpu};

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

Timing TimedFloor(const std::string& base_url, const std::vector<std::string>& paths,
                  size_t expected_bytes) {
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  size_t bytes = 0;
  Check(FetchAll(base_url, paths, &bytes));
  const Timing timing{SecondsSince(start), CpuSeconds() - cpu};
  if (expected_bytes != 0 && bytes != expected_bytes) Die("the floor read unexpected bodies");
  return timing;
}

std::vector<size_t> ParseSizes(const std::string& text) {
  std::vector<size_t> sizes;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) sizes.push_back(std::stoul(item));
  if (sizes.empty()) Die("no sizes");
  return sizes;
}

int Load(const Flags& flags) {
  const std::string server = Absolute(flags.Get("server"));
  const std::string work = Absolute(flags.Get("work"));
  // LoadFrom writes graph.xml into the working directory.
  if (::chdir(work.c_str()) != 0) Die("cannot enter the work directory");
  const std::vector<size_t> sizes = ParseSizes(flags.Get("sizes", "1000,10000,100000"));
  const int runs = flags.Int("runs", 7);
  // A load of 100,000 components takes half a minute a side.
  const int large_runs = flags.Int("large-runs", 3);
  // For a profiler: run one side alone; the rows then mean nothing.
  const std::string only = flags.Get("only", "both");
  size_t largest = 0;
  for (const size_t n : sizes) largest = std::max(largest, n);

  const std::string records = work + "/records";
  MakeDir(records);
  Check(WriteComputingRecords(records, largest));
  size_t expected_record_bytes = 0;

  // Per size: milliseconds of the load and the floor, and microseconds per component.
  std::map<size_t, double> load_per_component, floor_per_component, cpu_per_component;
  for (const size_t n : sizes) {
    const std::string dir = work + "/load-" + std::to_string(n);
    MakeDir(dir);
    const std::string list = LoadWorkspaceList(n);
    Check(WriteFile(dir + "/workspace_list.json", list));
    ::unlink((dir + "/computing").c_str());
    if (::symlink(records.c_str(), (dir + "/computing").c_str()) != 0) Die("symlink failed");
    const std::vector<std::string> paths = LoadPaths(n);
    expected_record_bytes = list.size();
    for (size_t i = 0; i < n; ++i) expected_record_bytes += ComputingRecord(i).size();

    ServerProcess catalog;
    Check(catalog.Start(server, dir, work));
    // Warms the server's threads and the page cache before anything counts.
    const std::vector<std::string> warm(paths.begin(),
                                        paths.begin() + std::min<size_t>(paths.size(), 2001));
    TimedFloor(catalog.base_url(), warm, 0);

    std::vector<double> load, floor, ratio, load_cpu, floor_cpu, cpu_ratio;
    for (int r = 0; r < (n >= 100000 ? large_runs : runs); ++r) {
      // Alternating the order cancels a drift of the machine within a pair.
      Timing lt, ft;
      if (only == "load") {
        lt = TimedLoad(catalog.base_url(), n);
      } else if (only == "floor") {
        ft = TimedFloor(catalog.base_url(), paths, expected_record_bytes);
      } else if (r % 2 == 0) {
        ft = TimedFloor(catalog.base_url(), paths, expected_record_bytes);
        lt = TimedLoad(catalog.base_url(), n);
      } else {
        lt = TimedLoad(catalog.base_url(), n);
        ft = TimedFloor(catalog.base_url(), paths, expected_record_bytes);
      }
      std::fprintf(stderr, "  N=%zu run %d: load %.1f ms (cpu %.1f), floor %.1f ms (cpu %.1f)\n", n,
                   r + 1, lt.wall * 1e3, lt.cpu * 1e3, ft.wall * 1e3, ft.cpu * 1e3);
      load.push_back(lt.wall);
      floor.push_back(ft.wall);
      ratio.push_back(lt.wall / ft.wall);
      load_cpu.push_back(lt.cpu);
      floor_cpu.push_back(ft.cpu);
      cpu_ratio.push_back(lt.cpu / ft.cpu);
    }
    const double l = Median(load), f = Median(floor);
    load_per_component[n] = l / static_cast<double>(n) * 1e6;
    floor_per_component[n] = f / static_cast<double>(n) * 1e6;
    const bool targeted = n == 10000;
    Row("load N=" + std::to_string(n) + " vs bare libcurl loop",
        Fixed(l * 1e3, 1) + " ms (" + Fixed(load_per_component[n], 1) + " us/comp)",
        Fixed(f * 1e3, 1) + " ms (" + Fixed(floor_per_component[n], 1) + " us/comp)", Median(ratio),
        targeted ? "<= 1.10" : "", targeted ? 1.10 : 0);
    const double per = 1e6 / static_cast<double>(n);
    cpu_per_component[n] = Median(load_cpu) * per;
    Row("  client user CPU, N=" + std::to_string(n), Fixed(Median(load_cpu) * per, 1) + " us/comp",
        Fixed(Median(floor_cpu) * per, 1) + " us/comp", Median(cpu_ratio), "", 0);
  }
  const size_t smallest = sizes.front();
  if (sizes.size() > 1 && largest != smallest) {
    const std::string label =
        "per component N=" + std::to_string(largest) + " vs N=" + std::to_string(smallest);
    Row(label + " (load)", Fixed(load_per_component[largest], 1) + " us",
        Fixed(load_per_component[smallest], 1) + " us",
        load_per_component[largest] / load_per_component[smallest],
        largest == 100000 ? "<= 1.20" : "", largest == 100000 ? 1.20 : 0);
    Row(label + " (floor)", Fixed(floor_per_component[largest], 1) + " us",
        Fixed(floor_per_component[smallest], 1) + " us",
        floor_per_component[largest] / floor_per_component[smallest], "", 0);
    // What the client itself spends does not wait on the machine's other work: anything
    // quadratic in lists, maps or the cookie store shows here first.
    Row(label + " (client user CPU)", Fixed(cpu_per_component[largest], 1) + " us",
        Fixed(cpu_per_component[smallest], 1) + " us",
        cpu_per_component[largest] / cpu_per_component[smallest], "", 0);
  }
  return 0;
}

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

int Memory(const Flags& flags, const char* self) {
  const std::string server = flags.Get("server");
  const std::string work = flags.Get("work");
  const int runs = flags.Int("runs", 5);
  const size_t mb = static_cast<size_t>(flags.Int("mb", 50));
  const std::string dir = work + "/memory";
  MakeDir(dir);
  size_t workflows = 0;
  const std::string doc = LargeWorkspaceList(mb << 20, &workflows);
  Check(WriteFile(dir + "/workspace_list.json", doc));
  ServerProcess catalog;
  Check(catalog.Start(server, dir, work));

  std::vector<double> extra_mb;
  for (int r = 0; r < runs; ++r) {
    std::string out;
    Check(Capture({self, "memory-child", catalog.base_url(), std::to_string(workflows)}, &out));
    long baseline = 0, peak = 0;
    if (std::sscanf(out.c_str(), "%ld %ld", &baseline, &peak) != 2) Die("memory-child: " + out);
    extra_mb.push_back(static_cast<double>(peak - baseline) * 1024 / 1e6);
  }
  const double doc_mb = static_cast<double>(doc.size()) / 1e6;
  const double extra = Median(extra_mb);
  Row("GetGraphList peak RSS, " + std::to_string(workflows) + " workflows", Fixed(extra, 1) + " MB",
      Fixed(doc_mb, 1) + " MB document", extra / doc_mb, "<= 2.50", 2.50);
  return 0;
}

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
  const int runs = flags.Int("runs", 50);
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
    double t[3];
    for (size_t k = 0; k < 3; ++k) {
      const size_t p = (k + static_cast<size_t>(r)) % 3;  // Each program takes each place in turn.
      t[p] = run(p);
    }
    for (size_t p = 0; p < 3; ++p) seconds[p].push_back(t[p]);
    ratio.push_back(t[0] / t[1]);
    ratio_cxx.push_back(t[0] / t[2]);
  }
  ::close(closed);
  Row("start-up, unreachable catalog, exec to exit", Fixed(Median(seconds[0]) * 1e3, 2) + " ms",
      Fixed(Median(seconds[1]) * 1e3, 2) + " ms curl_global_init", Median(ratio), "<= 1.30", 1.30);
  Row("  the same beside curl_global_init in C++ (libstdc++ loaded)",
      Fixed(Median(seconds[0]) * 1e3, 2) + " ms", Fixed(Median(seconds[2]) * 1e3, 2) + " ms",
      Median(ratio_cxx), "", 0);
  return 0;
}

// The median aggregate of one benchmark of a Google Benchmark JSON report.
struct BenchFigures {
  double bytes_per_second = 0;
  double real_time = 0;  // In the benchmark's own time unit.
  json::Result entry;
};

BenchFigures Figures(const std::string& report, const std::string& run_name) {
  BenchFigures figures;
  json::Lookup(report, "benchmarks").Walk([&](std::string_view, const json::Result& entry) {
    if (entry.Lookup("run_name").String() != run_name ||
        entry.Lookup("aggregate_name").String() != "median") {
      return true;
    }
    figures.bytes_per_second =
        std::strtod(entry.Lookup("bytes_per_second").Text().c_str(), nullptr);
    figures.real_time = std::strtod(entry.Lookup("real_time").Text().c_str(), nullptr);
    figures.entry = entry;
    return false;
  });
  if (!figures.entry.exists()) Die("the JSON benchmark reported no median for " + run_name);
  return figures;
}

int Json(const Flags& flags) {
  const std::string repetitions = std::to_string(flags.Int("repetitions", 9));
  std::string report;
  // Interleaved repetitions put ours and RapidJSON's side by side in time, so a drift of the
  // machine does not favour whichever runs first.
  Check(Capture(
      {flags.Get("bench"), "--benchmark_format=json", "--benchmark_repetitions=" + repetitions,
       "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"},
      &report));
  for (const char* compact : {"1", "0"}) {
    const BenchFigures ours = Figures(report, std::string("BM_DecodeRecord/compact:") + compact);
    const BenchFigures theirs =
        Figures(report, std::string("BM_RapidJsonDomRecord/compact:") + compact);
    const double bytes = std::strtod(ours.entry.Lookup("text_bytes").Text().c_str(), nullptr);
    // As time, ours over RapidJSON's: at most 1 is at least as fast.
    Row(std::string("json decode 1 KB record (") + (compact[0] == '1' ? "compact" : "pretty") +
            ", " + Fixed(bytes, 0) + " B) vs RapidJSON DOM",
        Fixed(ours.bytes_per_second / 1e6, 0) + " MB/s",
        Fixed(theirs.bytes_per_second / 1e6, 0) + " MB/s",
        theirs.bytes_per_second / ours.bytes_per_second, "<= 1.00", 1.00);
  }
  const BenchFigures walk = Figures(report, "BM_WalkWorkspace");
  const BenchFigures dom = Figures(report, "BM_RapidJsonWorkspace");
  const double doc_mb = std::strtod(walk.entry.Lookup("doc_MB").Text().c_str(), nullptr);
  const double heap_kb =
      std::strtod(walk.entry.Lookup("walk_heap_peak_KB").Text().c_str(), nullptr);
  const double gbps = walk.bytes_per_second / 1e9;
  // The target is absolute (1 GB/s); the ratio shows the walk's time beside RapidJSON's parse.
  const std::string verdict = gbps >= 1.0 ? "ok" : "MISSED";
  std::printf(
      "json walk %s MB workspace list vs RapidJSON DOM\t%s GB/s\t%s GB/s\t%s\t>= 1 GB/s\t%s\n",
      Fixed(doc_mb, 0).c_str(), Fixed(gbps, 2).c_str(),
      Fixed(dom.bytes_per_second / 1e9, 2).c_str(),
      Fixed(dom.bytes_per_second / walk.bytes_per_second, 2).c_str(), verdict.c_str());
  Row("json walk heap peak", Fixed(heap_kb, 1) + " KB", Fixed(doc_mb, 1) + " MB document",
      heap_kb / 1e3 / doc_mb, "<= 1.00", 1.00);
  return 0;
}

}  // namespace
}  // namespace plek::bench

int main(int argc, char** argv) {
  using namespace plek::bench;
  if (argc < 2) Die("usage: bench-driver load|memory|startup|memory-child ...");
  const std::string mode = argv[1];
  if (mode == "memory-child") {
    if (argc != 4) Die("usage: bench-driver memory-child URL WORKFLOWS");
    return MemoryChild(argv[2], std::stoul(argv[3]));
  }
  const Flags flags = ParseFlags(argc, argv, 2);
  Check(plek::http::GlobalInit());
  if (mode == "load") return Load(flags);
  if (mode == "memory") return Memory(flags, "/proc/self/exe");
  if (mode == "startup") return Startup(flags);
  if (mode == "json") return Json(flags);
  Die("unknown mode " + mode);
}
