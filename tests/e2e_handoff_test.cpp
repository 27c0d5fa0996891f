// plek-scheduler's hand-off: after its load it leaves argo_workflows/test-alpr.yaml, the very
// manifest plek-inspect --format argo prints for the same catalog and settings, whole or not at
// all, and says in READY's status where it is or why there is none; its outputs stay as they were.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include <nlohmann/json.hpp>

#include "support/argo_schema.h"
#include "support/datagram_listener.h"
#include "support/e2e_case.h"

namespace plek::e2e {
namespace {

using plek::testing::DatagramListener;
using plek::testing::TempDir;
using plek::testing::UniqueAbstractName;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

const std::string kExample = PLEK_SOURCE_DIR "/examples/test-alpr.argo.yaml";
constexpr char kManifest[] = "argo_workflows/test-alpr.yaml";
constexpr char kWritten[] = "; Argo workflow in argo_workflows/test-alpr.yaml";
constexpr char kAllLoaded[] = "Loaded workflow test-alpr: 5 of 5 components";
constexpr char kLocalFile[] = "conf/local_scheduler.json";

// What one run of the service showed.
struct ServiceRun {
  std::string status;  // READY's STATUS line, without "STATUS="; empty when none came.
  std::string stdout_text;
  std::string stderr_text;
};

class HandoffTest : public E2eTest {
 protected:
  // Runs the service in `dir` with `extra` in its environment, to its idle wait and SIGTERM.
  std::optional<ServiceRun> RunServiceIn(const std::string& dir,
                                         const std::vector<std::string>& extra,
                                         const std::optional<uid_t>& uid = std::nullopt) {
    DatagramListener listener(UniqueAbstractName());
    EXPECT_TRUE(listener.ok());
    auto env = extra;
    env.push_back("NOTIFY_SOCKET=" + listener.name());
    env.push_back("NO_COLOR=1");
    auto options = Options(kScheduler, Env(env));
    options.cwd = dir;
    if (uid) {
      options.uid = *uid;
      options.gid = *uid;
    }
    auto process = RunService(options);
    if (process == nullptr) return std::nullopt;
    ServiceRun run{"", process->Stdout(), process->Stderr()};
    while (auto message = listener.Receive(0ms)) {
      if (message->starts_with("READY=1\nSTATUS=")) run.status = message->substr(15);
    }
    return run;
  }

  // What plek-inspect --format argo printed in `dir` with `extra`, and its exit status.
  std::pair<int, std::string> Inspect(const std::string& dir, const std::vector<std::string>& extra,
                                      const std::vector<std::string>& args = {}) {
    auto options = Options(kInspect, Env(extra));
    options.cwd = dir;
    options.args = {"--format", "argo"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    auto run = RunToExit(options);
    if (run == nullptr) return {-1, ""};
    return {ExitCode(*run), ExitCode(*run) == 0 ? run->Stdout() : run->Stderr()};
  }

  // Standard output as the service has always had it: the configuration line (none when the
  // system file exists and no local one does), then the directory's.
  void ExpectUsualStdout(const ServiceRun& run, bool local_file, bool created = true) {
    std::vector<std::regex> want;
    if (local_file) {
      want.push_back(std::regex(DefaultInfoPattern(
          "Local config file found ./" + std::string(kLocalFile) + ", overriding default file")));
    } else if (!SystemConfigPresent()) {
      want.push_back(std::regex(DefaultInfoPattern(kNoConfigMessage)));
    }
    if (created) want.push_back(std::regex(PlainConsolePattern("INF", kCreatedMessage)));
    const auto lines = SplitLines(run.stdout_text);
    ASSERT_EQ(lines.size(), want.size() + (local_file && SystemConfigPresent() ? 1 : 0))
        << run.stdout_text;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_TRUE(std::regex_match(lines[lines.size() - want.size() + i], want[i]))
          << run.stdout_text;
    }
    EXPECT_THAT(SplitLines(run.stderr_text),
                ::testing::UnorderedElementsAre("test-alpr", "traffic-counting", "face-blur"));
  }
};

// The settings through each source, the manifest the service writes, and the inspector's for the
// same sources: equal, carrying the settings, accepted by the engine's schema.
TEST_F(HandoffTest, TheServiceWritesWhatTheInspectorPrints) {
  const std::vector<std::string> kAllInEnvironment = {
      "PLEKSCHEDULER__ARGO-NODE-LABEL=topology.example.org/site",
      "PLEKSCHEDULER__ARGO-SERVICE-ACCOUNT=plek-runner",
      "PLEKSCHEDULER__ARGO-NAMESPACE=vision",
      "PLEKSCHEDULER__ARGO-NAME=alpr-nightly",
      "PLEKSCHEDULER__ARGO-GPU-RESOURCE=amd.com/gpu",
  };
  constexpr char kAllInFile[] = R"({"argo-node-label":"site","argo-service-account":"robot",
      "argo-namespace":"from-file","argo-name":"from-file","argo-gpu-resource":"intel.com/gpu"})";
  // Every setting is set, so that each reaches both callers alike, and each is read back as its
  // source gives it.
  const struct {
    const char* name;
    std::vector<std::string> env;
    const char* local_file;       // Null: none.
    const char* label;            // The node selector's key the manifest must hold; null for none.
    const char* service_account;  // Null: none in the manifest.
    const char* kube_namespace;   // Null: none.
    const char* fixed_name;       // Null: generateName.
    const char* gpu_resource;     // The key of detect's GPU limit.
  } kCases[] = {
      {"no settings", {}, nullptr, nullptr, nullptr, nullptr, nullptr, "nvidia.com/gpu"},
      {"from the environment", kAllInEnvironment, nullptr, "topology.example.org/site",
       "plek-runner", "vision", "alpr-nightly", "amd.com/gpu"},
      {"from the local file",
       {},
       kAllInFile,
       "site",
       "robot",
       "from-file",
       "from-file",
       "intel.com/gpu"},
      {"the environment over the local file",
       {"PLEKSCHEDULER__ARGO-NODE-LABEL=zone"},
       kAllInFile,
       "zone",
       "robot",
       "from-file",
       "from-file",
       "intel.com/gpu"},
  };
  TempDir manifests;
  std::vector<std::string> schema_files;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir wd;
    if (c.local_file != nullptr) WriteFile(wd.File(kLocalFile), c.local_file);
    const auto run = RunServiceIn(wd.path(), c.env);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, kAllLoaded + std::string(kWritten));
    ExpectUsualStdout(*run, c.local_file != nullptr);

    const auto written = ReadFile(wd.File(kManifest));
    ASSERT_TRUE(written.has_value()) << "no " << kManifest;
    EXPECT_THAT(Entries(wd.File("argo_workflows")), ::testing::ElementsAre("test-alpr.yaml"));
    EXPECT_EQ(ModeOf(wd.File(kManifest)), 0660 & ~CurrentUmask());
    const auto [exit, printed] = Inspect(wd.path(), c.env);
    EXPECT_EQ(exit, 0) << printed;
    EXPECT_EQ(*written, printed) << "the service's manifest is not the inspector's";
    if (c.env.empty() && c.local_file == nullptr) {
      EXPECT_EQ(*written, ReadFile(kExample).value_or("")) << "not " << kExample;
    }

    const YAML::Node doc = YAML::Load(*written);
    const YAML::Node detect = doc["spec"]["templates"][1];
    EXPECT_EQ(c.label != nullptr, bool(detect["nodeSelector"]));
    if (c.label != nullptr) {
      EXPECT_TRUE(detect["nodeSelector"][c.label]) << c.label;
    }
    // A setting the manifest leaves out is a member it does not hold.
    const auto text_or_null = [](const YAML::Node& node) -> std::optional<std::string> {
      if (!node) return std::nullopt;
      return node.as<std::string>();
    };
    const auto expected = [](const char* value) -> std::optional<std::string> {
      if (value == nullptr) return std::nullopt;
      return std::string(value);
    };
    EXPECT_EQ(text_or_null(doc["spec"]["serviceAccountName"]), expected(c.service_account));
    EXPECT_EQ(text_or_null(doc["metadata"]["namespace"]), expected(c.kube_namespace));
    EXPECT_EQ(text_or_null(doc["metadata"]["name"]), expected(c.fixed_name));
    EXPECT_EQ(bool(doc["metadata"]["generateName"]), c.fixed_name == nullptr);
    EXPECT_TRUE(detect["container"]["resources"]["limits"][c.gpu_resource]) << c.gpu_resource;
    const std::string copy = manifests.File(std::to_string(schema_files.size()) + ".yaml");
    WriteFile(copy, *written);
    schema_files.push_back(copy);
  }

  const auto verdict = plek::testing::CheckWithArgoSchema(schema_files);
  if (!verdict.unavailable.empty()) {
    if (plek::testing::ArgoSchemaRequired()) FAIL() << verdict.unavailable;
    GTEST_SKIP() << verdict.unavailable;
  }
  EXPECT_EQ(verdict.exit, 0) << verdict.out;
  EXPECT_EQ(SplitLines(verdict.out).size(), schema_files.size()) << verdict.out;
}

// A manifest that cannot be whole is not written, and one of an earlier run is removed: nothing
// stale can be submitted. The status says why in a few words.
TEST_F(HandoffTest, NoManifestAndNoStaleOneWhenItCannotBeWhole) {
  const std::string sample_list = ReadFile(kSampleCatalog + "/workspace_list.json").value_or("");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, catalog_server::Rule>> rules;
    std::vector<std::string> env;
    std::string status;
    int inspect_exit;  // The inspector's, which decides through the same function.
  } kCases[] = {
      {"a component answered 500",
       {{kOcrPath, plek::testing::Json(R"({"error":"down"})", 500)}},
       {},
       kAllLoaded + std::string(", 1 answered 500; no Argo workflow: computing \"ocr\"'s "
                                "record was answered with status 500"),
       3},
      {"the list answered 500, holding the workflow",
       {{kListPath, plek::testing::Json(sample_list, 500)}},
       {},
       kAllLoaded + std::string("; workspace list answered 500; no Argo workflow"),
       3},
      {"the workflow is not in the list",
       {{kListPath, plek::testing::Json(R"({"Workflows":{"other":{}}})")}},
       {},
       "Workflow test-alpr is not in the workspace list; no Argo workflow",
       2},
      {"a namespace that is no DNS-1123 label",
       {},
       {"PLEKSCHEDULER__ARGO-NAMESPACE=Vision_Team"},
       kAllLoaded + std::string("; no Argo workflow: argo-namespace \"Vision_Team\" is not a "
                                "DNS-1123 label (a namespace)"),
       2},
      {"a node label that is no label key",
       {},
       {"PLEKSCHEDULER__ARGO-NODE-LABEL=not a key"},
       kAllLoaded + std::string("; no Argo workflow: argo-node-label \"not a key\" is not a "
                                "Kubernetes label key"),
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRules();
    for (const auto& [path, rule] : c.rules) server().SetRule(path, rule);
    TempDir wd;
    WriteFile(wd.File(kManifest), "kind: Workflow # from an earlier run\n");
    const auto run = RunServiceIn(wd.path(), c.env);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, c.status);
    EXPECT_FALSE(Exists(wd.File(kManifest))) << "the old manifest stays";
    EXPECT_THAT(Entries(wd.File("argo_workflows")), IsEmpty());
    const bool listed = c.name != std::string("the workflow is not in the list");
    if (listed) ExpectUsualStdout(*run, false, /*created=*/false);

    auto options = Options(kInspect, Env(c.env));
    options.cwd = wd.path();
    options.args = {"--format", "argo"};
    auto inspect = RunToExit(options);
    ASSERT_NE(inspect, nullptr);
    EXPECT_EQ(ExitCode(*inspect), c.inspect_exit) << inspect->Stderr();
    EXPECT_EQ(inspect->Stdout(), "");
  }
}

// An old manifest is replaced whole and by a new file: a longer one leaves no tail, a link is
// replaced rather than written through, and the new file's mode is the service's own.
TEST_F(HandoffTest, AnOldManifestIsReplacedWhole) {
  const std::string manifest = ReadFile(kExample).value_or("");
  ASSERT_FALSE(manifest.empty());
  const struct {
    const char* name;
    std::function<void(const TempDir& wd)> make;
    std::function<void(const TempDir& wd)> check_elsewhere;
  } kCases[] = {
      {"a longer manifest",
       [](const TempDir& wd) {
         WriteFile(wd.File(kManifest), std::string(256 << 10, '#') + "\n");
         ::chmod(wd.File(kManifest).c_str(), 0644);
       },
       nullptr},
      {"a symbolic link to another file",
       [](const TempDir& wd) {
         WriteFile(wd.File("elsewhere.yaml"), "keep me\n");
         std::filesystem::create_directories(wd.File("argo_workflows"));
         ASSERT_EQ(::symlink("../elsewhere.yaml", wd.File(kManifest).c_str()), 0);
       },
       [](const TempDir& wd) { EXPECT_EQ(ReadFile(wd.File("elsewhere.yaml")), "keep me\n"); }},
      {"a second name of another file",
       [](const TempDir& wd) {
         WriteFile(wd.File("elsewhere.yaml"), "keep me\n");
         std::filesystem::create_directories(wd.File("argo_workflows"));
         ASSERT_EQ(::link(wd.File("elsewhere.yaml").c_str(), wd.File(kManifest).c_str()), 0);
       },
       [](const TempDir& wd) { EXPECT_EQ(ReadFile(wd.File("elsewhere.yaml")), "keep me\n"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir wd;
    c.make(wd);
    const auto run = RunServiceIn(wd.path(), {});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, kAllLoaded + std::string(kWritten));
    EXPECT_EQ(ReadFile(wd.File(kManifest)), manifest);
    struct stat st {};
    ASSERT_EQ(::lstat(wd.File(kManifest).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0660 & ~CurrentUmask());
    EXPECT_THAT(Entries(wd.File("argo_workflows")), ::testing::ElementsAre("test-alpr.yaml"));
    if (c.check_elsewhere) c.check_elsewhere(wd);
    ExpectUsualStdout(*run, false, /*created=*/false);
  }
}

// A manifest that cannot be written is said in the status; the service runs on, and leaves no
// temporary file. A directory that is not one is left alone.
TEST_F(HandoffTest, FailuresToWriteAreToldAndNeverStopTheService) {
  const struct {
    const char* name;
    std::function<void(const TempDir& wd)> make;
    bool as_nobody;      // Root writes anywhere: an unwritable directory needs another user.
    bool ocr_fails;      // The catalog answers ocr's record with 500: no whole manifest.
    std::string status;  // A regular expression.
  } kCases[] = {
      {"a directory in the manifest's place",
       [](const TempDir& wd) { std::filesystem::create_directories(wd.File(kManifest)); }, false,
       false,
       Literal(kAllLoaded) + "; Argo workflow not written: rename "
                             "argo_workflows/\\.test-alpr\\.yaml\\.[0-9]+-0\\.tmp "
                             "to argo_workflows/test-alpr\\.yaml: Is a directory"},
      {"a directory the service cannot write",
       [](const TempDir& wd) {
         std::filesystem::create_directories(wd.File("argo_workflows"));
         ::chmod(wd.File("argo_workflows").c_str(), 0555);
         ::chmod(wd.path().c_str(), 0777);
       },
       true, false,
       Literal(kAllLoaded) +
           "; Argo workflow not written: open argo_workflows/\\.test-alpr\\.yaml\\.[0-9]+-0\\.tmp: "
           "Permission denied"},
      {"a file named argo_workflows",
       [](const TempDir& wd) { WriteFile(wd.File("argo_workflows"), "not a directory"); }, false,
       false, Literal(kAllLoaded) + "; no Argo workflow: argo_workflows is not a directory"},
      {"an old manifest the service cannot remove",
       [](const TempDir& wd) {
         WriteFile(wd.File(kManifest), "kind: Workflow # from an earlier run\n");
         ::chmod(wd.File("argo_workflows").c_str(), 0555);
         ::chmod(wd.path().c_str(), 0777);
       },
       true, true,
       Literal(kAllLoaded) +
           ", 1 answered 500; no Argo workflow: computing \"ocr\"'s record was answered with "
           "status 500; an old "
           "one stays, remove argo_workflows/test-alpr\\.yaml: Permission denied"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRules();
    if (c.ocr_fails) server().SetRule(kOcrPath, plek::testing::Json(R"({"error":"down"})", 500));
    TempDir wd;
    c.make(wd);
    std::optional<uid_t> uid;
    if (c.as_nobody && ::geteuid() == 0) uid = 65534;
    if (c.as_nobody && !uid && ::access(wd.File("argo_workflows").c_str(), W_OK) == 0) {
      ADD_FAILURE() << "this user can write a directory of mode 0555";
      continue;
    }
    const auto run = RunServiceIn(wd.path(), {}, uid);
    ASSERT_TRUE(run.has_value());
    EXPECT_THAT(run->status, MatchesRegex(c.status));
    if (IsDirectory(wd.File("argo_workflows"))) {
      const auto entries = Entries(wd.File("argo_workflows"));
      for (const auto& e : entries) EXPECT_EQ(e, "test-alpr.yaml") << "left behind: " << e;
    } else {
      EXPECT_EQ(ReadFile(wd.File("argo_workflows")), "not a directory");
    }
  }
}

// The inspector reads the same settings: its config member says where each came from, a flag
// overrides the configured value, and a bad configured value is a usage error for the manifest
// and a warning otherwise.
TEST_F(HandoffTest, TheInspectorReadsTheSettings) {
  TempDir wd;
  WriteFile(wd.File(kLocalFile), R"({"argo-namespace":"from-file"})");
  const std::vector<std::string> env = {"PLEKSCHEDULER__ARGO-NODE-LABEL=site"};

  auto options = Options(kInspect, Env(env));
  options.cwd = wd.path();
  auto json_run = RunToExit(options);
  ASSERT_NE(json_run, nullptr);
  ASSERT_EQ(ExitCode(*json_run), 0) << json_run->Stderr();
  const auto keys = nlohmann::json::parse(json_run->Stdout())["config"]["keys"];
  const struct {
    const char* key;
    const char* value;
    const char* from;
  } kOrigins[] = {
      {"argo-node-label", "site", "environment PLEKSCHEDULER__ARGO-NODE-LABEL"},
      {"argo-namespace", "from-file", "file ./conf/local_scheduler.json"},
      {"argo-service-account", "", "default"},
      {"argo-name", "", "default"},
      {"argo-gpu-resource", "nvidia.com/gpu", "default"},
  };
  for (const auto& o : kOrigins) {
    SCOPED_TRACE(o.key);
    ASSERT_TRUE(keys.contains(o.key)) << keys.dump();
    EXPECT_EQ(keys[o.key]["value"], o.value);
    EXPECT_EQ(keys[o.key]["from"], o.from);
  }

  const auto [exit, out] = Inspect(wd.path(), env, {"--node-label", "zone"});
  ASSERT_EQ(exit, 0) << out;
  const YAML::Node doc = YAML::Load(out);
  EXPECT_TRUE(doc["spec"]["templates"][1]["nodeSelector"]["zone"]) << out;
  EXPECT_FALSE(doc["spec"]["templates"][1]["nodeSelector"]["site"]) << out;

  const std::vector<std::string> bad = {"PLEKSCHEDULER__ARGO-NAME=Not_A_Name"};
  server().ClearRequests();
  const auto [bad_exit, bad_err] = Inspect(wd.path(), bad);
  EXPECT_EQ(bad_exit, 2);
  EXPECT_THAT(bad_err, HasSubstr("plek-inspect: argo-name \"Not_A_Name\" is not a DNS-1123 "
                                 "subdomain of at most 63 bytes (a workflow's name) (environment "
                                 "PLEKSCHEDULER__ARGO-NAME)"));
  EXPECT_FALSE(Requested(server(), kListPath)) << "a usage error asks the catalog nothing";

  options = Options(kInspect, Env(bad));
  options.cwd = wd.path();
  auto warned = RunToExit(options);
  ASSERT_NE(warned, nullptr);
  EXPECT_EQ(ExitCode(*warned), 0) << warned->Stderr();
  EXPECT_THAT(nlohmann::json::parse(warned->Stdout())["config"]["warnings"].dump(),
              HasSubstr("argo-name \\\"Not_A_Name\\\" is not"));
}

}  // namespace
}  // namespace plek::e2e
