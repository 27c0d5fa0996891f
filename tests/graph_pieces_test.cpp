// The diagram file: its mode, its bytes and its failures.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "graph/diagram_file.h"
#include "graph_scoped.h"

namespace plek::graph {
namespace {

using std::string_literals::operator""s;

class DiagramFileTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir_;
};

TEST_F(DiagramFileTest, NewFileModeFollowsTheUmask) {
  static const struct {
    mode_t mask;
    int want;
  } kCases[] = {{0, 0660}, {022, 0640}, {027, 0640}, {077, 0600}, {0006, 0660}, {0220, 0440}};
  for (const auto& c : kCases) {
    char trace[32];
    std::snprintf(trace, sizeof trace, "umask %04o", static_cast<unsigned>(c.mask));
    SCOPED_TRACE(trace);
    const std::string path = dir_.File("graph-" + std::to_string(c.mask) + ".xml");
    {
      testing::ScopedUmask mask(c.mask);
      ASSERT_TRUE(WriteDiagramFile(path, "<a/>").ok());
    }
    EXPECT_EQ(testing::ModeOf(path), c.want);
    EXPECT_EQ(testing::ReadFile(path), "<a/>");
  }
}

TEST_F(DiagramFileTest, ExistingFileIsTruncatedAndKeepsItsMode) {
  const std::string path = dir_.File(kDiagramFileName);
  testing::WriteFile(path, std::string(10000, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  testing::ScopedUmask mask(0);
  ASSERT_TRUE(WriteDiagramFile(path, "short").ok());
  EXPECT_EQ(testing::ReadFile(path), "short");
  EXPECT_EQ(testing::ModeOf(path), 0600);

  ASSERT_TRUE(WriteDiagramFile(path, "").ok());
  EXPECT_EQ(testing::ReadFile(path), "");
  EXPECT_EQ(testing::ModeOf(path), 0600);
}

TEST_F(DiagramFileTest, BytesAreWrittenExactly) {
  static const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"no final newline added", "<mxGraphModel>"},
      {"line ends kept", "a\r\nb\n"},
      {"nul and high bytes", "\0\xff\xfe<\x80"s},
      {"large", std::string(3 << 20, 'g') + "end"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(kDiagramFileName);
    ASSERT_TRUE(WriteDiagramFile(path, c.bytes).ok());
    EXPECT_EQ(testing::ReadFile(path), c.bytes);
  }
}

TEST_F(DiagramFileTest, FailuresAreReported) {
  static const struct {
    const char* name;
    std::string path;
  } kCases[] = {
      {"a directory of that name", "."},
      {"missing parent", "no-such-dir/graph.xml"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status s = WriteDiagramFile(dir_.File(c.path), "x");
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.message().empty());
  }
}

}  // namespace
}  // namespace plek::graph
