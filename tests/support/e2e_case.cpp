#include "e2e_case.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "status_matchers.h"

namespace plek::e2e {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool SystemConfigPresent() { return Exists("/etc/plek/scheduler.json"); }

std::string Literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string DefaultInfoPattern(const std::string& message) {
  return R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \x1b\[1;34m\[I\]\x1b\[0m  )" + Literal(message);
}

std::string PlainConsolePattern(const std::string& mark, const std::string& message) {
  return R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )" + mark + " " + Literal(message);
}

std::vector<std::string> RequestPaths(const catalog_server::CatalogServer& server) {
  std::vector<std::string> paths;
  for (const auto& request : server.Requests()) paths.push_back(request.path);
  return paths;
}

bool Requested(const catalog_server::CatalogServer& server, const std::string& path) {
  for (const auto& request : server.Requests()) {
    if (request.path == path) return true;
  }
  return false;
}

std::string QueryUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

namespace {

// The sample workspace list, parsed.
nlohmann::json SampleWorkspaces() {
  const auto text = ReadFile(kSampleCatalog + "/workspace_list.json");
  return nlohmann::json::parse(text.value_or("null"))["Workflows"];
}

}  // namespace

std::string SampleWorkflowJson(const std::string& name) { return SampleWorkspaces()[name].dump(); }

std::string SampleDiagram(const std::string& name) {
  return QueryUnescape(SampleWorkspaces()[name]["MxgraphXML"].get<std::string>());
}

void ExpectListFailureReport(const std::string& printed) {
  const auto doc = nlohmann::json::parse(printed, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(doc.is_object()) << "standard output is not one JSON object:\n" << printed;
  EXPECT_EQ(doc["workflows"], nlohmann::json::array()) << printed;
  EXPECT_EQ(doc["report"]["components"], nlohmann::json::array()) << printed;
  ASSERT_TRUE(doc["report"]["list"].contains("error")) << printed;
  EXPECT_FALSE(doc["report"]["list"]["error"].get<std::string>().empty()) << printed;
}

void E2eTest::SetUp() {
  ASSERT_FALSE(dir_.path().empty()) << "no temporary directory";
  server_ = plek::testing::StartCatalogServer({.data_dir = kSampleCatalog});
  ASSERT_NE(server_, nullptr);
}

std::vector<std::string> E2eTest::Env(const std::vector<std::string>& extra,
                                      std::optional<std::string> url) const {
  std::vector<std::string> env;
  env.push_back(std::string(kUrlVariable) + "=" + (url ? *url : server_->BaseUrl()));
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

ProcessOptions E2eTest::Options(const std::string& program, std::vector<std::string> env) const {
  ProcessOptions options;
  options.program = program;
  options.env = std::move(env);
  options.cwd = wd();
  return options;
}

std::unique_ptr<Process> E2eTest::Start(const ProcessOptions& options) {
  std::unique_ptr<Process> process;
  const Status s = Process::Start(options, &process);
  EXPECT_THAT(s, plek::testing::IsOk());
  return process;
}

std::unique_ptr<Process> E2eTest::RunToExit(const ProcessOptions& options,
                                            std::chrono::milliseconds bound) {
  auto process = Start(options);
  if (process == nullptr) return nullptr;
  if (!process->WaitForExit(bound)) {
    ADD_FAILURE() << options.program << " still runs after " << bound.count() << " ms; stdout:\n"
                  << process->Stdout() << "\nstderr:\n"
                  << process->Stderr();
    return nullptr;
  }
  return process;
}

std::unique_ptr<Process> E2eTest::RunToIdle(const ProcessOptions& options,
                                            std::chrono::milliseconds bound) {
  auto process = Start(options);
  if (process == nullptr) return nullptr;
  if (!process->WaitForIdle(bound)) {
    ADD_FAILURE() << "the service did not reach its idle wait ("
                  << (process->ended() ? plek::testing::DescribeWaitStatus(process->wait_status())
                                       : "still busy")
                  << "); stdout:\n"
                  << process->Stdout() << "\nstderr:\n"
                  << process->Stderr();
    return nullptr;
  }
  return process;
}

void E2eTest::Terminate(Process& process) {
  ASSERT_TRUE(process.Signal(SIGTERM)) << "the service ended by itself: "
                                       << plek::testing::DescribeWaitStatus(process.wait_status());
  ASSERT_TRUE(process.WaitForExit(kRunBound)) << "SIGTERM did not end the service";
  EXPECT_TRUE(WIFSIGNALED(process.wait_status()) && WTERMSIG(process.wait_status()) == SIGTERM)
      << plek::testing::DescribeWaitStatus(process.wait_status());
}

std::unique_ptr<Process> E2eTest::RunService(const ProcessOptions& options,
                                             std::chrono::milliseconds bound) {
  auto process = RunToIdle(options, bound);
  if (process == nullptr) return nullptr;
  Terminate(*process);
  return process;
}

void E2eTest::ExpectFatalExit(const Process& run) {
  EXPECT_EQ(ExitCode(run), 1) << plek::testing::DescribeWaitStatus(run.wait_status());
  const auto lines = SplitLines(run.Stdout());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(
      lines.back(), std::regex(PlainConsolePattern("FTL", kFatalMessage + server_->BaseUrl()))))
      << run.Stdout();
  EXPECT_EQ(run.Stderr(), "");
}

}  // namespace plek::e2e
