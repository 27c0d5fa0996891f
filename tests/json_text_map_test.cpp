/*
 * Checks the walk that hands out each member's name and text form, and the map that keeps such
 * entries by name. The first tests look at which texts are views into the document and which had
 * to be rewritten, and hold the walk to the same calls as Result::Walk. The others build maps from
 * a document's member or from a list, then check repeated names, the size bound, and that entries
 * survive copies, moves and changes to their sources.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "json/result.h"
#include "json/text_forms.h"
#include "json/text_map.h"
#include "support/status_matchers.h"

namespace plek::json {
namespace {

using plek::testing::IsOk;

// One recorded call. The texts are copies, as a view that is not stable cannot be counted on after
// the call; the two flags are kept to be compared along with them.
struct Seen {
  std::string name;
  std::string text;
  bool name_stable;
  bool text_stable;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> WalkAll(const Result& value) {
  std::vector<Seen> seen;
  WalkTextForms(value, [&](const TextFormEntry& e) {
    seen.push_back({std::string(e.name), std::string(e.text), e.name_stable, e.text_stable});
    return true;
  });
  return seen;
}

// Raw containers, integers and strings without escapes or non-ASCII bytes are handed out as they
// stand. 1.50 has to be rewritten as 1.5, so it is not stable. Null gives an empty text that
// counts as stable all the same.
TEST(JsonTextFormsTest, HandsOutViewsWhereTheDocumentHoldsTheText) {
  static const struct {
    const char* name;
    std::string doc;
    std::vector<Seen> want;
  } kCases[] = {
      {"object and array raw",
       R"({"o":{ "a" : 1 },"a":[1, 2]})",
       {{"o", R"({ "a" : 1 })", true, true}, {"a", "[1, 2]", true, true}}},
      {"integers as written",
       R"({"i":-42,"z":0,"big":123456789012345678901234567890})",
       {{"i", "-42", true, true},
        {"z", "0", true, true},
        {"big", "123456789012345678901234567890", true, true}}},
      {"fraction and exponent get their own text",
       R"({"f":1.50,"e":8e23})",
       {{"f", "1.5", true, false}, {"e", "8" + std::string(23, '0'), true, false}}},
      {"plain string is its content", R"({"s":"plain text"})", {{"s", "plain text", true, true}}},
      {"escaped string is decoded", R"({"s":"a\"b\nc"})", {{"s", "a\"b\nc", true, false}}},
      {"non-ASCII string goes through repair",
       "{\"s\":\"caf\xC3\xA9 \xFF\"}",
       {{"s", "caf\xC3\xA9 \xEF\xBF\xBD", true, false}}},
      {"fixed words",
       R"({"t":true,"f":false,"n":null})",
       {{"t", "true", true, true}, {"f", "false", true, true}, {"n", "", true, true}}},
      {"escaped name is decoded", R"({"\u0041lpr":{}})", {{"Alpr", "{}", false, true}}},
      {"array elements have no name",
       R"(["x",{"y":1},2.0])",
       {{"", "x", true, true}, {"", R"({"y":1})", true, true}, {"", "2", true, false}}},
      {"a scalar is one call", R"("solo")", {{"", "solo", true, true}}},
      {"absent is no call", "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result value = Parse(c.doc);
    EXPECT_EQ(WalkAll(value), c.want);
    // The same calls as the plain walk with the text form of each value.
    std::vector<std::pair<std::string, std::string>> plain;
    value.Walk([&](std::string_view name, const Result& v) {
      plain.emplace_back(std::string(name), v.Text());
      return true;
    });
    std::vector<std::pair<std::string, std::string>> forms;
    for (const Seen& s : WalkAll(value)) forms.emplace_back(s.name, s.text);
    EXPECT_EQ(forms, plain);
  }
}

TEST(JsonTextFormsTest, StableViewsPointIntoTheDocument) {
  const std::string doc = R"({"a":{"x":[1]},"b":"text","c":7,"d":"esc\u0041ped"})";
  WalkTextForms(Parse(doc), [&](const TextFormEntry& e) {
    SCOPED_TRACE(std::string(e.name));
    const auto inside = [&](std::string_view v) {
      return v.data() >= doc.data() && v.data() + v.size() <= doc.data() + doc.size();
    };
    EXPECT_TRUE(inside(e.name));
    // Checked both ways: the texts of a, b and c must lie inside doc, and that of d, decoded to
    // escAped, must not.
    EXPECT_EQ(inside(e.text), e.text_stable);
    return true;
  });
}

TEST(JsonTextFormsTest, StopsWhenTheVisitorSaysSo) {
  int calls = 0;
  WalkTextForms(Parse(R"({"a":1,"b":2,"c":3})"), [&](const TextFormEntry&) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}

// Copies into an ordered map of owned strings, so comparisons do not depend on the order in which
// a TextMap iterates.
std::map<std::string, std::string> Entries(const TextMap& m) {
  std::map<std::string, std::string> out;
  for (const auto& [name, text] : m) out.emplace(name, std::string(text));
  return out;
}

// The last of several equal names wins here, whereas Lookup takes the first. Array elements share
// the empty name, so [1,"two"] leaves the one entry two.
TEST(JsonTextMapTest, MapsTheMemberWalk) {
  static const struct {
    const char* name;
    std::string doc;
    std::map<std::string, std::string> want;
  } kCases[] = {
      {"objects raw and strings decoded",
       R"({"Workflows":{"a":{"x": 1},"b":"{\"y\":\"\\n\"}","n":1.50}})",
       {{"a", R"({"x": 1})"}, {"b", R"({"y":"\n"})"}, {"n", "1.5"}}},
      {"a later name replaces an earlier",
       R"({"Workflows":{"w":"old\n","w":{"v":2}}})",
       {{"w", R"({"v":2})"}}},
      {"an earlier view replaced by a decoded text",
       R"({"Workflows":{"w":{},"w":"a\tb"}})",
       {{"w", "a\tb"}}},
      {"only the top level counts", R"({"Other":{"Workflows":{"w":1}}})", {}},
      {"array: the last element under the empty name", R"({"Workflows":[1,"two"]})", {{"", "two"}}},
      {"not JSON", "<html>", {}},
      {"short document", R"({"W":1})", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Entries(TextMap::FromMemberWalk(c.doc, "Workflows")), c.want);
  }
}

// The bound counts the document, each name with a fixed charge, and each text of the map's own
// with a charge for its slot; a repeated name counts its last text only. Past the bound the map
// given is left as it was.
TEST(JsonTextMapTest, MemberWalkHeldToItsBound) {
  // The text counts at its rewritten length, 3 for 1.5 and not 4 for 1.50. In the repeated name
  // row 1.5 and 2.5 drop out again, which leaves the document's 34 bytes and a single kOwned.
  constexpr uint64_t kOwned = 1 + 2 * TextMap::kEntryBytes + 3;  // "a" and its own text "1.5"
  static const struct {
    const char* name;
    std::string doc;
    uint64_t need;  // The least bound it fits.
  } kCases[] = {
      {"a view into the document", R"({"W":{"a":15}})", 14 + 1 + TextMap::kEntryBytes},
      {"a text of its own", R"({"W":{"a":1.50}})", 16 + kOwned},
      {"a repeated name", R"({"W":{"a":1.50,"a":2.50,"a":3.50}})", 34 + kOwned},
      {"two names", R"({"W":{"a":1.50,"b":2.50}})", 25 + 2 * kOwned},
      {"malformed, walked as found", R"({"W":{"a":1.50}} x)", 18 + kOwned},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TextMap map = {{"kept", "text"}};
    // One below the need must fail and the need itself must pass, which pins the bound to the
    // byte.
    ASSERT_FALSE(TextMap::FromMemberWalk(c.doc, "W", c.need - 1, &map).ok());
    EXPECT_EQ(Entries(map), (std::map<std::string, std::string>{{"kept", "text"}}));
    const Status s = TextMap::FromMemberWalk(c.doc, "W", c.need, &map);
    ASSERT_THAT(s, IsOk());
    // Success replaces what the map held, so the entry kept must be gone.
    EXPECT_EQ(Entries(map), Entries(TextMap::FromMemberWalk(c.doc, "W")));
  }
}

// Moves and copies must leave no view behind into storage that went away (ASan shows it when
// they do); a document short enough to live inside a string object is the case to watch.
TEST(JsonTextMapTest, EntriesOutliveMovesAndCopies) {
  static const char* const kDocs[] = {
      R"({"W":{"a":1}})",
      R"({"W":{"a":{"long object text":[1,2,3]},"b":"esc\u0041ped","c":2.5}})",
  };
  for (const char* doc : kDocs) {
    SCOPED_TRACE(doc);
    const std::map<std::string, std::string> want = Entries(TextMap::FromMemberWalk(doc, "W"));
    // Two empty maps would compare equal and make the checks below pass for nothing.
    ASSERT_FALSE(want.empty());
    TextMap copy;
    {
      const TextMap original = TextMap::FromMemberWalk(doc, "W");
      copy = original;
    }  // the original and its document are gone
    EXPECT_EQ(Entries(copy), want);
    TextMap moved;
    {
      TextMap source = TextMap::FromMemberWalk(doc, "W");
      // The first document has 13 characters, which common string classes store inside the object.
      // Moving such a string puts its bytes at a new address, so views taken earlier would still
      // point into source.
      moved = std::move(source);
    }
    EXPECT_EQ(Entries(moved), want);
    const TextMap constructed(moved);
    // Drops the storage of the map that constructed was copied from, before the copy is read.
    moved = TextMap();
    EXPECT_EQ(Entries(constructed), want);
  }
}

TEST(JsonTextMapTest, ListedEntriesAreCopies) {
  std::string name = "name";
  std::string text = "text";
  TextMap m = {{name, text}, {"other", "x"}, {name, "later"}};
  name.assign("changed");
  text.assign("changed");
  // The later of the two entries called name wins, and the changes made to both source strings do
  // not show.
  EXPECT_EQ(Entries(m), (std::map<std::string, std::string>{{"name", "later"}, {"other", "x"}}));
  ASSERT_NE(m.find("other"), m.end());
  EXPECT_EQ(m.find("other")->second, "x");
  EXPECT_EQ(m.find("missing"), m.end());
  EXPECT_EQ(m.count("name"), 1u);
}

}  // namespace
}  // namespace plek::json
