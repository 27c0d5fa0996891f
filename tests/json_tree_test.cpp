/*
 * Feeds texts to ParseFirstValue and checks the resulting tree, either as the compact string that
 * Render makes or by walking it with Find and elements. One table holds texts whose first value is
 * good, whatever follows it; the other holds texts that must fail and leave the output as it was.
 * The last test looks up nested members, then measures a very deep array.
 */
#include "json/tree.h"

#include <gtest/gtest.h>

#include <string>

#include "support/json_render.h"
#include "support/status_matchers.h"

namespace plek::json {
namespace {

using plek::testing::IsOk;
using Type = Value::Type;

using plek::testing::Render;

TEST(JsonTreeTest, ReadsTheFirstValue) {
  static const struct {
    const char* name;
    const char* text;
    const char* want;
  } kCases[] = {
      {"object of every kind",
       R"( {"s":"a\u00e9","n":-1.5e2,"t":true,"f":false,"z":null,"l":[1,"x",[]],"o":{"k":{}}})",
       "{s:\"a\xC3\xA9\",n:-1.5e2,t:true,f:false,z:null,l:[1,\"x\",[]],o:{k:{}}}"},
      {"null", "null", "null"},
      {"array", "[1,2]", "[1,2]"},
      {"repeated member keeps its place and its last value", R"({"a":1,"b":2,"a":"x"})",
       R"({a:"x",b:2})"},
      {"repeated member takes the last kind", R"({"a":{"x":1},"a":[true]})", "{a:[true]}"},
      {"repeat inside nested object", R"({"o":{"k":1,"k":null}})", "{o:{k:null}}"},
      {"text after the value is not read", "{\"a\":1} trailing {garbage", "{a:1}"},
      {"second value ignored", "{} {\"a\":1}", "{}"},
      {"scalar followed by text", "12abc", "12"},
      {"escaped names", R"({"\u0041":1})", "{A:1}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Value v;
    const Status s = ParseFirstValue(c.text, &v);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(Render(v), c.want);
  }
}

TEST(JsonTreeTest, FailsOnEmptyOrMalformedFirstValue) {
  static const struct {
    const char* name;
    const char* text;
  } kCases[] = {
      {"empty", ""},
      {"space only", " \n "},
      {"cut off", R"({"a":1)"},
      {"trailing comma", R"({"a":1,})"},
      {"comment", "// x\n{}"},
      {"byte order mark", "\xEF\xBB\xBF{}"},
      {"bad number", R"({"a":01})"},
      {"bad literal", "nul"},
      {"unquoted name", "{a:1}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Value v;
    // Preset to a kind that no text in the table contains, so a write made before the failure
    // would show.
    v.type = Type::kTrue;
    EXPECT_FALSE(ParseFirstValue(c.text, &v).ok());
    EXPECT_EQ(v.type, Type::kTrue) << "a failed read must leave the output alone";
  }
}

TEST(JsonTreeTest, FindAndDeepNesting) {
  Value v;
  ASSERT_TRUE(ParseFirstValue(R"({"a":{"b":"x"}})", &v).ok());
  ASSERT_NE(v.Find("a"), nullptr);
  EXPECT_EQ(v.Find("a")->Find("b")->text, "x");
  // Find compares names with their case, so "A" does not match the member "a".
  EXPECT_EQ(v.Find("A"), nullptr);
  // "b" holds a string; looking for a member in it gives null.
  EXPECT_EQ(v.Find("a")->Find("b")->Find("c"), nullptr);

  // Nesting deep enough to overflow a recursive reader.
  const size_t depth = 200000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  ASSERT_TRUE(ParseFirstValue(deep, &v).ok());
  size_t levels = 0;
  for (const Value* p = &v; p->type == Type::kArray; ++levels) {
    // The innermost array has no element to step into, and break skips the loop's own increment,
    // so it is counted here. For "[[]]" the first pass counts 1 and this branch makes it 2.
    if (p->elements.empty()) {
      ++levels;
      break;
    }
    p = &p->elements[0];
  }
  EXPECT_EQ(levels, depth);
}

}  // namespace
}  // namespace plek::json
