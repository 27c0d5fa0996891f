// The names of the Argo manifest: DNS-1123 labels from workflow keys, the numbered names of keys
// that would meet, the variable names of inputs and outputs, and the node label rules.
#include "handoff/argo_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plek::handoff {
namespace {

TEST(ArgoNamesTest, DnsLabel) {
  const std::string long_key(70, 'a');
  static const struct {
    const char* name;
    std::string text;
    size_t max;
    std::string want;
  } kCases[] = {
      {"kept", "detect", kMaxLabel, "detect"},
      {"upper case folded", "OCR-Step2", kMaxLabel, "ocr-step2"},
      {"other bytes become dashes", "a_b.c d", kMaxLabel, "a-b-c-d"},
      {"runs folded", "a__--  b", kMaxLabel, "a-b"},
      {"no dash at either end", "--a--", kMaxLabel, "a"},
      {"non-ASCII bytes", "caf\xc3\xa9-1", kMaxLabel, "caf-1"},
      {"nothing left", "__ ..", kMaxLabel, ""},
      {"cut to 63", long_key, kMaxLabel, std::string(63, 'a')},
      {"no dash left by the cut", "abc-def", 4, "abc"},
      {"a cut of a shorter limit", "test-alpr", 4, "test"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DnsLabel(c.text, c.max), c.want) << c.name;
  }
}

TEST(ArgoNamesTest, UniqueLabelsNumberKeysThatWouldMeet) {
  const std::string long_a(70, 'a');
  static const struct {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> reserved;
    std::vector<std::string> want;
  } kCases[] = {
      {"distinct", {"detect", "ocr"}, {"main"}, {"detect", "ocr"}},
      {"the first keeps its label", {"OCR", "ocr", "o_c_r"}, {}, {"ocr", "ocr-2", "o-c-r"}},
      {"three meet", {"a b", "a_b", "A.B"}, {}, {"a-b", "a-b-2", "a-b-3"}},
      {"a reserved name is never taken", {"Main", "main"}, {"main"}, {"main-2", "main-3"}},
      {"a later key keeps its plain name", {"a", "A", "a-2"}, {}, {"a", "a-3", "a-2"}},
      {"empty labels take the fallback", {"__", "..", "task"}, {}, {"task-2", "task-3", "task"}},
      {"one empty label", {"__"}, {}, {"task"}},
      {"long keys are cut for the number",
       {long_a, long_a + "b"},
       {},
       {std::string(63, 'a'), std::string(61, 'a') + "-2"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UniqueLabels(c.keys, c.reserved, "task"), c.want) << c.name;
  }
}

TEST(ArgoNamesTest, EnvKey) {
  static const struct {
    std::string key;
    std::string want;
  } kCases[] = {{"cam", "CAM"},
                {"cam-1.north", "CAM_1_NORTH"},
                {"Raw_Data", "RAW_DATA"},
                {"caf\xc3\xa9", "CAF__"},
                {"", ""}};
  for (const auto& c : kCases) EXPECT_EQ(EnvKey(c.key), c.want) << c.key;
}

TEST(ArgoNamesTest, LabelKeysAndValues) {
  static const struct {
    std::string text;
    bool value;
    bool key;
  } kCases[] = {
      {"DC_PAR_1", true, true},
      {"dc", true, true},
      {"a.b-c_d", true, true},
      {"", false, false},
      {"-dc", false, false},
      {"dc.", false, false},
      {"DC 1", false, false},
      {std::string(63, 'x'), true, true},
      {std::string(64, 'x'), false, false},
      {"topology.example/dc", false, true},
      {"example.org/zone", false, true},
      {"Example.org/zone", false, false},  // a prefix is lower case
      {"/zone", false, false},
      {"example.org/", false, false},
      {"a..b/zone", false, false},
      {"a/b/c", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsLabelValue(c.text), c.value) << "value " << c.text;
    EXPECT_EQ(IsLabelKey(c.text), c.key) << "key " << c.text;
  }
}

}  // namespace
}  // namespace plek::handoff
