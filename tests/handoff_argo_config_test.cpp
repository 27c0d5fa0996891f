// The hand-off settings from the configuration to the mapping: every row of the settings table
// is a configuration key that the environment and both files set, an empty value keeps the
// default, a bad value is named by its key or its flag, and flags lie over the configured values
// only where they were given.
#include "handoff/argo_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "conf/conf.h"
#include "support/temp_dir.h"

namespace plek::handoff {
namespace {

using ::testing::HasSubstr;

// A valid value for each setting, in table order.
const std::vector<std::string> kValues = {"topology.example.org/site", "plek-runner", "vision",
                                          "alpr-nightly", "amd.com/gpu"};

// Works on its own copy, so the caller's key is untouched. std::toupper is undefined for negative
// char values, hence the cast to unsigned char first. Hyphens pass through: "argo-node-label"
// becomes "ARGO-NODE-LABEL".
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Runs the real resolution over the given sources and keeps only the resulting config. The
// callback drops the text it is handed, so a source that was not taken up shows only as a wrong
// value in the caller's comparison.
conf::Config Resolved(const conf::Sources& sources) {
  conf::Config config;
  conf::Resolve(
      sources, [](std::string_view) {}, &config, nullptr);
  return config;
}

TEST(ArgoConfigTest, EverySettingIsAConfigurationKeyOfEachSource) {
  const auto& table = ArgoSettingTable();
  // Fatal on purpose: the loop indexes kValues by table row, so a shorter list would be read past
  // its end. A new setting needs its value added at the same position.
  ASSERT_EQ(table.size(), kValues.size());
  // Compares only the counts; that each key really reaches its field is shown by the loop below.
  ASSERT_EQ(std::size(conf::kArgoKeys), table.size());
  // The default is declared in two places that must agree. Converting one side to std::string
  // compares the text, not addresses.
  EXPECT_EQ(conf::kDefaultArgoGpuResource, std::string(kDefaultGpuResource));
  for (size_t i = 0; i < table.size(); ++i) {
    const ArgoSettingRow& row = table[i];
    SCOPED_TRACE(row.key);
    testing::TempDir dir;
    // Built anew for each row, because the entries contain its key. For "argo-node-label" the
    // environment entry is PLEKSCHEDULER__ARGO-NODE-LABEL=topology.example.org/site. The losing
    // sources hold a different text, such as "system-value", so a wrong precedence cannot pass.
    const struct {
      const char* source;
      std::vector<std::string> env;
      std::string system_file;  // Empty: none.
      std::string local_file;
      std::string want;
    } kCases[] = {
        {"environment",
         {"PLEKSCHEDULER__" + Upper(row.key) + "=" + kValues[i]},
         "",
         "",
         kValues[i]},
        {"system file",
         {},
         "{\"" + std::string(row.key) + "\":\"" + kValues[i] + "\"}",
         "",
         kValues[i]},
        {"local file over the system file",
         {},
         "{\"" + std::string(row.key) + "\":\"system-value\"}",
         "{\"" + std::string(row.key) + "\":\"" + kValues[i] + "\"}",
         kValues[i]},
        {"environment over the local file",
         {"PLEKSCHEDULER__" + Upper(row.key) + "=" + kValues[i]},
         "",
         "{\"" + std::string(row.key) + "\":\"local-value\"}",
         kValues[i]},
        {"set empty: the default",
         {"PLEKSCHEDULER__" + Upper(row.key) + "="},
         "",
         "",
         ArgoSettings().*row.field},
        {"nowhere: the default", {}, "", "", ArgoSettings().*row.field},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.source);
      conf::Sources sources;
      sources.environment = c.env;
      sources.system_file = dir.File("system.json");
      sources.local_file = dir.File("local.json");
      // All cases of a row share these two paths, so truncation is what removes the previous
      // case's text. The temporary stream closes at the end of the statement, which puts the
      // content on disk before it is resolved.
      std::ofstream(sources.system_file, std::ios::trunc) << c.system_file;
      std::ofstream(sources.local_file, std::ios::trunc) << c.local_file;
      const ArgoSettings settings = ArgoSettingsFromValues(Resolved(sources).Argo);
      // The field is a pointer to member, so this one line checks whichever setting the row
      // describes.
      EXPECT_EQ(settings.*row.field, c.want);
      // The other settings keep their defaults.
      for (const ArgoSettingRow& other : table) {
        // Rows are told apart by address, which works because both loops walk the same table by
        // reference.
        if (&other != &row) {
          EXPECT_EQ(settings.*other.field, ArgoSettings().*other.field);
        }
      }
    }
  }
}

TEST(ArgoConfigTest, ABadValueIsNamedByItsKeyOrItsFlag) {
  const struct {
    const char* name;
    ArgoSettings settings;
    const char* by_key;  // Null: passes.
    const char* by_flag;
  } kCases[] = {
      {"the defaults", ArgoSettings(), nullptr, nullptr},
      {"every setting valid",
       {kValues[0], kValues[1], kValues[2], kValues[3], kValues[4]},
       nullptr,
       nullptr},
      {"a namespace with an underscore",
       {.kube_namespace = "vision_team"},
       "argo-namespace \"vision_team\" is not a DNS-1123 label",
       "--namespace \"vision_team\" is not a DNS-1123 label"},
      {"a label key with a space",
       {.node_label = "not a key"},
       "argo-node-label \"not a key\" is not a Kubernetes label key",
       "--node-label \"not a key\" is not a Kubernetes label key"},
      {"the first bad one in table order",
       {.node_label = "a b", .gpu_resource = "gpu"},
       "argo-node-label \"a b\"",
       "--node-label \"a b\""},
      {"a GPU resource without a domain",
       {.gpu_resource = "gpu"},
       "argo-gpu-resource \"gpu\" is not an extended resource name",
       "--gpu-resource \"gpu\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same settings are checked twice and only the naming differs: "vision_team" is reported
    // under argo-namespace here and under --namespace below.
    const Status by_key = CheckArgoSettings(c.settings, /*by_key=*/true);
    const Status by_flag = CheckArgoSettings(c.settings, /*by_key=*/false);
    EXPECT_EQ(by_key.ok(), c.by_key == nullptr) << by_key.message();
    EXPECT_EQ(by_flag.ok(), c.by_flag == nullptr) << by_flag.message();
    // A null expectation must not reach HasSubstr, which would build a string from it.
    if (c.by_key != nullptr) {
      EXPECT_THAT(by_key.message(), HasSubstr(c.by_key));
    }
    if (c.by_flag != nullptr) {
      EXPECT_THAT(by_flag.message(), HasSubstr(c.by_flag));
    }
  }
}

TEST(ArgoConfigTest, FlagsLieOverTheConfiguredValuesWhereGiven) {
  // The name starts empty while the other fields are set, so the cases cover both filling an empty
  // value and replacing a configured one.
  const ArgoSettings configured = {.node_label = "site",
                                   .service_account = "robot",
                                   .kube_namespace = "from-file",
                                   .name = "",
                                   .gpu_resource = "intel.com/gpu"};
  const struct {
    const char* name;
    // An empty field stands for a flag that was not given. The cases clear gpu_resource
    // explicitly, since a field left out of the initializer takes the struct's own default, which
    // would count as given if not empty.
    ArgoSettings flags;
    ArgoSettings want;
    std::vector<std::string> taken;  // Keys of the rows taken from the flags.
  } kCases[] = {
      {"no flag", {.gpu_resource = {}}, configured, {}},
      {"a node label and a name",
       {.node_label = "zone", .name = "fixed", .gpu_resource = {}},
       {.node_label = "zone",
        .service_account = "robot",
        .kube_namespace = "from-file",
        .name = "fixed",
        .gpu_resource = "intel.com/gpu"},
       {"argo-node-label", "argo-name"}},
      {"the GPU resource",
       {.gpu_resource = "amd.com/gpu"},
       {.node_label = "site",
        .service_account = "robot",
        .kube_namespace = "from-file",
        .name = "",
        .gpu_resource = "amd.com/gpu"},
       {"argo-gpu-resource"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, because the overlay writes into it.
    ArgoSettings settings = configured;
    std::vector<std::string> taken;
    for (const ArgoSettingRow* row : OverlayArgoSettings(c.flags, &settings)) {
      taken.push_back(row->key);
    }
    // Vector equality also fixes order and count: the second case must report argo-node-label
    // before argo-name, and the first must report nothing.
    EXPECT_EQ(taken, c.taken);
    for (const ArgoSettingRow& row : ArgoSettingTable()) {
      // Goes over the whole table, so a row the flags did not touch must still hold its configured
      // value; in the last case only gpu_resource changes, from intel.com/gpu to amd.com/gpu.
      EXPECT_EQ(settings.*row.field, c.want.*row.field) << row.key;
    }
  }
}

}  // namespace
}  // namespace plek::handoff
