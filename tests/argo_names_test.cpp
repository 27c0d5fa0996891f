// The names of the Argo manifest: DNS-1123 labels from workflow keys, task names the engine's
// dependency expressions read as names, the numbered names of keys that would meet, the label
// value of a workflow's name, environment variable names, and the Kubernetes name rules of the
// hand-off settings.
#include "handoff/argo_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plek::handoff {
namespace {

// Lower-cases the text, turns each run of other bytes into one dash, trims the ends and cuts to
// max. The trim has to hold after the cut as well: "abc-def" cut to 4 is "abc-" and ends as "abc".
// The two bytes of the accented letter merge with the dash behind them, giving "caf-1". A text
// with nothing usable gives an empty label, which the caller has to replace.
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

// Labels come back in the order of the keys, and a key whose label is taken gets the next free
// number. Plain labels of later keys count as taken: for "a", "A", "a-2" the second cannot become
// "a-2", which belongs to the third, and so becomes "a-3". Reserved names are treated alike, so
// "Main" and "main" become "main-2" and "main-3".
TEST(ArgoNamesTest, UniqueLabelsNumberKeysThatWouldMeet) {
  // At 70 bytes this key and the same key with a "b" behind it are cut to one label. The second is
  // then shortened to 61 bytes so that "-2" still fits within 63.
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
    // "task" is the fallback for keys that leave an empty label. It is numbered like other labels,
    // and a key really called "task" keeps the plain name.
    EXPECT_EQ(UniqueLabels(c.keys, c.reserved, "task"), c.want) << c.name;
  }
}

// Puts "t-" before a label that starts with a digit or that is, as a whole, a keyword or built-in
// function of the expressions. The test applies to the folded label, so "_9lives" and "NOT" are
// caught, while "in-out" and "nil2" stay as they are. An empty label stays empty and gets no
// prefix.
TEST(ArgoNamesTest, TaskLabelKeepsNamesTheExpressionsCanRead) {
  static const struct {
    const char* name;
    std::string key;
    std::string want;
  } kCases[] = {
      {"a plain name", "detect", "detect"},
      {"a leading digit", "1-fetch", "t-1-fetch"},
      {"a digit run", "2024", "t-2024"},
      {"a leading digit after folding", "_9lives", "t-9lives"},
      {"a hexadecimal look", "0x1F", "t-0x1f"},
      {"a keyword", "in", "t-in"},
      {"a keyword in upper case", "NOT", "t-not"},
      {"every keyword", "and", "t-and"},
      {"or", "or", "t-or"},
      {"true", "true", "t-true"},
      {"false", "false", "t-false"},
      {"nil", "nil", "t-nil"},
      {"matches", "matches", "t-matches"},
      {"contains", "contains", "t-contains"},
      {"let", "let", "t-let"},
      {"if", "if", "t-if"},
      {"else", "else", "t-else"},
      {"a built-in function", "split", "t-split"},
      {"another built-in", "filter", "t-filter"},
      {"a keyword inside a name stays", "in-out", "in-out"},
      {"a keyword with a suffix stays", "nil2", "nil2"},
      {"nothing left", "__", ""},
      {"cut to 63 with the prefix", std::string(70, '7'), "t-" + std::string(61, '7')},
      {"no dash left by the cut", "1" + std::string(60, 'a') + "-b", "t-1" + std::string(60, 'a')},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TaskLabel(c.key), c.want) << c.name;
    // The prefix counts towards the limit: 70 digits keep 61 of them behind "t-", which makes 63.
    EXPECT_LE(TaskLabel(c.key).size(), kMaxLabel) << c.name;
  }
}

// Prefixing can create a clash that the keys did not have: "1a" becomes "t-1a" and meets a key of
// that very name, so whichever comes second gets "-2". For the long digit keys, prefix, 59 digits
// and number together make 63 bytes.
TEST(ArgoNamesTest, UniqueTaskLabelsNumberPrefixedNamesThatMeet) {
  static const struct {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> want;
  } kCases[] = {
      {"a prefixed name meets a plain one", {"1a", "t-1a"}, {"t-1a", "t-1a-2"}},
      {"the plain one first", {"t-1a", "1a"}, {"t-1a", "t-1a-2"}},
      {"two keywords in two cases", {"in", "IN"}, {"t-in", "t-in-2"}},
      {"the reserved name", {"main", "9"}, {"main-2", "t-9"}},
      {"the fallback is no keyword", {"__"}, {"task"}},
      {"long digit keys cut for the number",
       {std::string(70, '1'), std::string(71, '1')},
       {"t-" + std::string(61, '1'), "t-" + std::string(59, '1') + "-2"}},
  };
  for (const auto& c : kCases) {
    // The same reserved name and fallback apply to all cases, which is why the key "main" comes
    // back as "main-2".
    EXPECT_EQ(UniqueTaskLabels(c.keys, {"main"}, "task"), c.want) << c.name;
  }
}

// Unlike a DNS label, a label value keeps upper case, dots and underscores, but it too must begin
// and end with a letter or digit. The cut comes before the last trim: 62 letters and "-b" are 64
// bytes, cut to 63 they end in a dash, and 62 letters remain.
TEST(ArgoNamesTest, LabelValue) {
  static const struct {
    std::string text;
    std::string want;
  } kCases[] = {
      {"test-alpr", "test-alpr"},
      {"Nightly Training", "Nightly-Training"},
      {"v1.2_rc", "v1.2_rc"},
      {"a  /  b", "a-b"},
      {"--x--", "x"},
      {"._x_.", "x"},
      {"caf\xc3\xa9", "caf"},
      {"!!!", ""},
      {"", ""},
      {std::string(62, 'a') + "-b", std::string(62, 'a')},
      {std::string(70, 'a'), std::string(63, 'a')},
  };
  for (const auto& c : kCases) {
    const std::string got = LabelValue(c.text);
    EXPECT_EQ(got, c.want) << c.text;
    // An empty result means that nothing usable was left. IsLabelValue refuses an empty text, so
    // the cross-check applies to the other results.
    if (!got.empty()) {
      EXPECT_TRUE(IsLabelValue(got)) << c.text;
    }
  }
}

// The faults come in two grades: names that no cluster takes, with control bytes, non-ASCII bytes
// or "=", and names refused just by clusters before Kubernetes 1.32. The name with a zero byte is
// built with an explicit length, because a plain literal would end at that byte.
TEST(ArgoNamesTest, EnvNameFault) {
  static const struct {
    std::string name;
    std::string want;  // A part of the fault; empty for none.
  } kCases[] = {
      {"MODEL", ""},
      {"_x", ""},
      {"my.var-1", ""},
      {"Logging.LogLevel", ""},
      {"-", ""},
      {std::string("A\0B", 3), "control byte: no cluster"},
      {"A\tB", "control byte: no cluster"},
      {"A\x7f", "control byte: no cluster"},
      {"CAF\xc3\x89", "outside ASCII: no cluster"},
      {"A=B", "\"=\": no cluster"},
      {"1ABC", "clusters before Kubernetes 1.32"},
      {"A B", "clusters before Kubernetes 1.32"},
      {"a:b", "clusters before Kubernetes 1.32"},
      {"{{x}}", "clusters before Kubernetes 1.32"},
  };
  for (const auto& c : kCases) {
    const std::string fault = EnvNameFault(c.name);
    // The empty case needs its own comparison, because searching for an empty string succeeds in
    // any fault.
    if (c.want.empty()) {
      EXPECT_EQ(fault, "") << c.name;
    } else {
      EXPECT_NE(fault.find(c.want), std::string::npos) << c.name << ": " << fault;
    }
  }
}

// Runs each text through four predicates, so a row also shows where the rules part. A workflow
// name may contain dots but is held to 63 bytes: 60 letters and ".bcd" make 64, a valid subdomain
// but no workflow name. An extended resource needs a domain before the slash, and domains ending
// in "kubernetes.io" are refused, even "xkubernetes.io".
TEST(ArgoNamesTest, SettingRules) {
  // Domains of 244 and 245 bytes: "requests." before them leaves 253 and 254.
  const std::string labels =
      std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + ".";
  // Three labels of 60 with their dots are 183 bytes; 58 more and ".io" make 244. With the nine
  // bytes of "requests." that is 253, the longest subdomain Kubernetes allows.
  const std::string domain_244 = labels + std::string(58, 'd') + ".io";
  const std::string domain_245 = labels + std::string(59, 'd') + ".io";
  const struct {
    std::string text;
    bool dns_label;
    bool subdomain;
    bool workflow_name;
    bool extended_resource;
  } kCases[] = {
      {"team-a", true, true, true, false},
      {"team.a", false, true, true, false},
      {"Team", false, false, false, false},
      {"-a", false, false, false, false},
      {"", false, false, false, false},
      {std::string(63, 'a'), true, true, true, false},
      {std::string(64, 'a'), false, false, false, false},
      {std::string(60, 'a') + ".bcd", false, true, false, false},
      {"nvidia.com/gpu", false, false, false, true},
      {"amd.com/gpu", false, false, false, true},
      {"gpu.intel.com/i915", false, false, false, true},
      {"gpu", true, true, true, false},
      {"kubernetes.io/gpu", false, false, false, false},
      {"example.kubernetes.io/gpu", false, false, false, false},
      {"xkubernetes.io/gpu", false, false, false, false},
      {"nvidia.com/gpu mem", false, false, false, false},
      {"Nvidia.com/gpu", false, false, false, false},
      {domain_244 + "/gpu", false, false, false, true},
      {domain_245 + "/gpu", false, false, false, false},
  };
  // Guards the arithmetic above: with another length, the two domain rows would no longer sit on
  // either side of the limit.
  ASSERT_EQ(domain_244.size(), 244u);
  for (const auto& c : kCases) {
    EXPECT_EQ(IsDnsLabel(c.text), c.dns_label) << "label " << c.text;
    EXPECT_EQ(IsDnsSubdomain(c.text), c.subdomain) << "subdomain " << c.text;
    EXPECT_EQ(IsWorkflowName(c.text), c.workflow_name) << "workflow name " << c.text;
    EXPECT_EQ(IsExtendedResourceName(c.text), c.extended_resource) << "resource " << c.text;
  }
}

// Replaces byte by byte and does not fold runs, unlike DnsLabel: the accented letter is two bytes
// in UTF-8 and leaves two underscores, "CAF__". An empty key stays empty.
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

// Both share the rule for a bare name of 1 to 63 bytes. A key may also have one lower-case domain
// and a slash before it, which is why "example.org/zone" is a key but not a value. Either side of
// the slash being empty, or a second slash, makes it invalid.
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
