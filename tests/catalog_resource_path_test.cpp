// Catalog request paths: each kind's prefix, the id as one escaped segment, and the ids that
// cannot be sent at all.
#include "catalog/resource_path.h"
#include "support/status_matchers.h"

#include <string>

#include <gtest/gtest.h>

namespace plek::catalog {
namespace {

using plek::testing::IsOk;

// The id becomes one segment: '/' turns into %2F and '%' into %25, so the id "%2E" is sent as
// "%252E" and reads back as the same three characters, not as a dot.
TEST(RecordPath, EachKindAndIdFormOnePath) {
  static const struct {
    const char* name;
    ResourceKind kind;
    std::string id;
    std::string want;
  } kCases[] = {
      {"computing", ResourceKind::kComputing, "5099803df3f4948bd2f98391",
       "v1/computing/5099803df3f4948bd2f98391"},
      {"datacenter", ResourceKind::kDatacenter, "dc-1", "v1/datacenter/dc-1"},
      {"data", ResourceKind::kData, "d", "v1/data/d"},
      {"storage", ResourceKind::kStorage, "s~1_2", "v1/storage/s~1_2"},
      {"slash stays in the segment", ResourceKind::kData, "a/b", "v1/data/a%2Fb"},
      {"dots inside a longer id are plain", ResourceKind::kData, "...", "v1/data/..."},
      {"leading dot", ResourceKind::kData, ".x", "v1/data/.x"},
      {"dot segment behind a slash", ResourceKind::kData, "a/..", "v1/data/a%2F.."},
      {"encoded dot is not a dot", ResourceKind::kData, "%2E", "v1/data/%252E"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A starting text shows that the call replaces the path rather than appending to it.
    std::string path = "previous";
    const Status s = RecordPath(c.kind, c.id, &path);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(path, c.want);
  }
}

// URL handling removes "." and ".." segments, even when written as %2E, so such an id would name
// another path; escaping cannot help and the call must fail for each kind.
TEST(RecordPath, DotSegmentIdsAreRefused) {
  for (const char* id : {".", ".."}) {
    for (const ResourceKind kind : kResourceKinds) {
      SCOPED_TRACE(std::string(KindName(kind)) + " " + id);
      std::string path = "previous";
      const Status s = RecordPath(kind, id, &path);
      EXPECT_FALSE(s.ok());
      // The quotes are part of the search, so "." is not found inside a message about "..".
      EXPECT_NE(s.message().find(std::string("\"") + id + "\""), std::string::npos) << s.message();
      EXPECT_EQ(path, "previous");
    }
  }
}

}  // namespace
}  // namespace plek::catalog
