/*
 * Checks how JSON text is parsed, searched, walked and turned into text, once for each block width
 * the CPU offers. A fixture sets the width before a test and puts the widest back afterwards. Most
 * tests are tables whose documents go through Parse or Lookup and are compared with results
 * written out by hand. Walks are compared by recording the visitor's calls as pairs of name and
 * raw text. The last tests set the one-pass member walk against a lookup and walk, and feed in
 * broken documents.
 */
#include "json/result.h"

#include <gtest/gtest.h>

#include "json/block_width.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plek::json {
namespace {

using internal::BlockWidth;

// Every case runs on each width of the block readers (containers, white space, string stops) that
// this CPU has.
class JsonResultTest : public ::testing::TestWithParam<BlockWidth> {
 protected:
  // SetBlockWidthForTesting returns the width now in force. If that is not the one asked for, the
  // test is skipped, as it would otherwise run on another width under the wrong name.
  void SetUp() override {
    if (internal::SetBlockWidthForTesting(GetParam()) != GetParam()) {
      GTEST_SKIP() << "this CPU has no " << internal::BlockWidthName(GetParam()) << " blocks";
    }
  }
  // The width is state that outlives a test. GoogleTest calls TearDown even when SetUp skipped, so
  // a refused width leaves nothing behind either.
  void TearDown() override { internal::SetBlockWidthForTesting(internal::WidestBlocks()); }
};

INSTANTIATE_TEST_SUITE_P(EveryBlockWidth, JsonResultTest,
                         ::testing::Values(BlockWidth::kScalar, BlockWidth::kSse2,
                                           BlockWidth::kAvx2),
                         [](const ::testing::TestParamInfo<BlockWidth>& info) {
                           return std::string(internal::BlockWidthName(info.param));
                         });

// Null and absent share Kind::kNull, so only raw() and exists() tell them apart: the document null
// has raw text and exists, while blank, cut-off or non-JSON text has neither.
TEST_P(JsonResultTest, ParseKindAndRaw) {
  static const struct {
    const char* name;
    const char* doc;
    Kind kind;
    const char* raw;
  } kCases[] = {
      {"object with inner space", " {\"a\" : [1, 2]\n} ", Kind::kJson, "{\"a\" : [1, 2]\n}"},
      {"array", "[1,{\"b\":\"]\"}]", Kind::kJson, "[1,{\"b\":\"]\"}]"},
      {"string with escaped quote", R"( "a\"b" )", Kind::kString, R"("a\"b")"},
      {"string ending in escaped backslash", R"("a\\")", Kind::kString, R"("a\\")"},
      {"number", "-1.5e3", Kind::kNumber, "-1.5e3"},
      {"true", "true", Kind::kTrue, "true"},
      {"false", "\tfalse\n", Kind::kFalse, "false"},
      {"present null", "null", Kind::kNull, "null"},
      {"empty text", "", Kind::kNull, ""},
      {"only space", "  ", Kind::kNull, ""},
      {"not JSON", "<html>", Kind::kNull, ""},
      {"cut-off object", "{\"a\":1", Kind::kNull, ""},
      {"cut-off string", "\"abc", Kind::kNull, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = Parse(c.doc);
    EXPECT_EQ(r.kind(), c.kind);
    EXPECT_EQ(r.raw(), c.raw);
    EXPECT_EQ(r.exists(), std::string(c.raw) != "");
  }
}

// Numbers take one of two paths. A plain integer keeps its digits, so thirty of them survive. With
// a fraction or an exponent the number goes through a double and comes out in fixed notation with
// the fewest digits that read back the same: 1.50 gives 1.5, and 1e400, out of range, gives +Inf.
TEST_P(JsonResultTest, TextForm) {
  static const struct {
    const char* name;
    const char* doc;
    // Long results are built by counting zeros. 1.7976931348623157e308 has 16 digits after the
    // point, so 308 - 16 = 292 zeros follow its 17 digits; 5e-324 has 323 zeros between the point
    // and the 5.
    std::string text;
  } kCases[] = {
      {"integer kept as written", "42", "42"},
      {"negative integer", "-7", "-7"},
      {"huge integer kept as written", "123456789012345678901234567890",
       "123456789012345678901234567890"},
      {"negative zero integer", "-0", "-0"},
      {"trailing zero dropped", "1.50", "1.5"},
      {"exponent written out", "1e3", "1000"},
      {"capital exponent", "2.5E+2", "250"},
      {"small in fixed notation", "1e-7", "0.0000001"},
      {"whole fraction", "1.0", "1"},
      {"negative fraction", "-0.25", "-0.25"},
      {"shortest round trip", "0.1", "0.1"},
      {"more digits than a double", "3.14159265358979323846", "3.141592653589793"},
      {"large exponent", "1e21", "1000000000000000000000"},
      // The shortest digits that read back as the same double, not its exact binary value.
      {"shortest digits of a large double", "8e23", "8" + std::string(23, '0')},
      {"negative large double", "-8e23", "-8" + std::string(23, '0')},
      {"exact value would show noise", "1e23", "1" + std::string(23, '0')},
      {"one and thirty zeros", "1e30", "1" + std::string(30, '0')},
      {"digits before the exponent", "123456789e15", "123456789" + std::string(15, '0')},
      {"largest double", "1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
      {"point inside the digits", "1.2345e2", "123.45"},
      {"small with several digits", "1.5e-10", "0.00000000015"},
      {"leading zeros after the point", "0.000123", "0.000123"},
      {"smallest subnormal", "5e-324", "0." + std::string(323, '0') + "5"},
      {"negative zero fraction", "-0.0", "-0"},
      {"zero with exponent", "0e5", "0"},
      {"overflow", "1e400", "+Inf"},
      {"negative overflow", "-1e400", "-Inf"},
      {"underflow", "1e-400", "0"},
      {"string value", R"("a\nb")", "a\nb"},
      {"object raw", "{ \"a\": 1 }", "{ \"a\": 1 }"},
      {"array raw", "[1, 2]", "[1, 2]"},
      {"true", "true", "true"},
      {"false", "false", "false"},
      {"null", "null", ""},
      {"absent", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.doc).Text(), c.text);
  }
}

TEST_P(JsonResultTest, StringValue) {
  static const struct {
    const char* name;
    const char* doc;
    std::string value;
  } kCases[] = {
      {"escapes", R"("\"\\\/\b\f\n\r\t\u0041")", "\"\\/\b\f\n\r\tA"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"unpaired surrogate", R"("\udc00x")", "\xEF\xBF\xBDx"},
      {"invalid byte", "\"a\xC3(\"", "a\xEF\xBF\xBD("},
      {"number has none", "12", ""},
      {"object has none", "{\"a\":\"b\"}", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.doc).String(), c.value);
    // Into a text that held something longer: replaced, not appended to.
    std::string into = "an earlier value, longer than any above";
    // The target must be emptied for values that are no strings too: with the document 12 nothing
    // of the earlier text may remain.
    Parse(c.doc).StringInto(&into);
    EXPECT_EQ(into, c.value);
  }
}

// Only members of the outermost object count, names are compared after decoding, and the first
// match wins. A fault behind the match does no harm: {"a":1,"b":} still gives 1 for a.
TEST_P(JsonResultTest, Lookup) {
  static const struct {
    const char* name;
    const char* doc;
    const char* member;
    const char* raw;  // empty: absent
  } kCases[] = {
      {"first of several", R"({"a":1,"b":{"x":2},"c":"s"})", "b", R"({"x":2})"},
      {"first of repeated", R"({"a":1,"a":2})", "a", "1"},
      {"escaped name", R"({"\u0041b":true})", "Ab", "true"},
      {"escaped quote in name", R"({"a\"b":3})", "a\"b", "3"},
      {"case matters", R"({"Workflows":1})", "workflows", ""},
      {"nested members never match", R"({"x":{"a":1},"y":[{"a":2}]})", "a", ""},
      {"name inside a string value", R"({"x":"\"a\":1","a":5})", "a", "5"},
      {"space everywhere", " { \"a\" :\n [ 1 , 2 ] } ", "a", "[ 1 , 2 ]"},
      {"null member is present", R"({"a":null})", "a", "null"},
      {"array document", R"([{"a":1}])", "a", ""},
      {"scalar document", R"("a")", "a", ""},
      {"empty document", "", "a", ""},
      {"empty object", "{}", "a", ""},
      {"html page", "<html><body>500</body></html>", "a", ""},
      {"fault after the member", R"({"a":1,"b":})", "a", "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = Lookup(c.doc, c.member);
    EXPECT_EQ(r.raw(), c.raw);
    EXPECT_EQ(r.raw(), Parse(c.doc).Lookup(c.member).raw()) << "document and result lookups differ";
  }
  // A lookup on a result searches its raw text only.
  const Result inner = Lookup(R"({"w":{"a":"in"},"a":"out"})", "w");
  EXPECT_EQ(inner.Lookup("a").String(), "in");
  // Here w is a string whose decoded content looks like an object. Its raw text starts with a
  // quote, so a lookup in it finds nothing.
  EXPECT_FALSE(Lookup(R"({"w":"{\"a\":1}"})", "w").Lookup("a").exists());
}

using Calls = std::vector<std::pair<std::string, std::string>>;  // name, raw

// The calls that `walk` makes of the visitor it is given.
Calls CallsOf(const std::function<void(const Result::Visitor&)>& walk) {
  Calls calls;
  walk([&](std::string_view name, const Result& v) {
    // Copied into strings, so that the record can be compared after the walk, when a decoded
    // name's buffer may be gone.
    calls.emplace_back(std::string(name), std::string(v.raw()));
    return true;
  });
  return calls;
}

Calls WalkAll(const Result& r) {
  return CallsOf([&](const Result::Visitor& visit) { r.Walk(visit); });
}

// Unlike Lookup, a walk reports a repeated name each time, so b comes twice. Null is walked as one
// value with an empty name, but an absent result makes no call. Calls made before a fault stand:
// the missing colon after "b" ends the walk, and c is not reached.
TEST_P(JsonResultTest, Walk) {
  static const struct {
    const char* name;
    const char* doc;
    Calls want;
  } kCases[] = {
      {"object in order",
       R"({"b":1,"a":{"x":[2]},"b":"3"})",
       {{"b", "1"}, {"a", R"({"x":[2]})"}, {"b", R"("3")"}}},
      {"decoded names", R"({"\u0041":1,"a\nb":2})", {{"A", "1"}, {"a\nb", "2"}}},
      {"array elements have empty names",
       R"([1, "x", null, {"a":1}])",
       {{"", "1"}, {"", "\"x\""}, {"", "null"}, {"", R"({"a":1})"}}},
      {"empty object", "{ }", {}},
      {"empty array", "[ ]", {}},
      {"scalar once", "\"s\"", {{"", "\"s\""}}},
      {"null once", "null", {{"", "null"}}},
      {"number once", "1.5", {{"", "1.5"}}},
      {"absent never", "", {}},
      {"fault stops the walk", R"({"a":1,"b" 2,"c":3})", {{"a", "1"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WalkAll(Parse(c.doc)), c.want);
  }
}

TEST_P(JsonResultTest, WalkStopsWhenTheVisitorSaysSo) {
  int calls = 0;
  // The second call returns 2 < 2, which is false, so the element 3 must not be visited.
  Parse("[1,2,3]").Walk([&](std::string_view, const Result&) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
  calls = 0;
  Parse(R"({"a":1,"b":2})").Walk([&](std::string_view, const Result&) { return ++calls < 1; });
  EXPECT_EQ(calls, 1);
}

// Containers are skipped in 64-byte blocks, read 16 or 32 bytes at a time; escapes, quotes and
// brackets must be read right wherever they fall against the block edges.
TEST_P(JsonResultTest, ContainerEndsAtEveryBlockOffset) {
  static const struct {
    const char* name;
    const char* element;
    const char* value;  // String() of the element
  } kCases[] = {
      {"escaped quote", R"("a\"]}")", "a\"]}"},
      {"escaped backslash before quote", R"("a\\")", "a\\"},
      {"three backslashes and a quote", R"("\\\"[")", "\\\"["},
      {"brackets in string", R"("{[}]")", "{[}]"},
  };
  for (const auto& c : kCases) {
    // The padding carries the element across more than two 64-byte blocks, so a block edge falls
    // between each two of its bytes at some point.
    for (size_t pad = 0; pad < 140; ++pad) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(pad) + " spaces");
      // The second copy of the element sits inside nested brackets, and the pad % 7 spaces, 0 to 6
      // of them, shift the closing bracket on their own.
      const std::string doc = std::string("[").append(pad, ' ') + c.element + ",{\"k\":[" +
                              c.element + "]}" + std::string(pad % 7, ' ') + "]";
      // More text follows the array, so raw() has to end at the matching bracket and not just at
      // the end of the input.
      const std::string text = doc + ",\"after\"";
      const Result r = Parse(text);
      EXPECT_EQ(r.raw(), doc);
      const Calls calls = WalkAll(r);
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(Parse(calls[0].second).String(), c.value);
      EXPECT_EQ(Parse(calls[1].second).Lookup("k").raw(), std::string("[") + c.element + "]");
    }
  }
}

// The one-pass walk of a member's object makes the lookup-and-walk's calls when it says it did,
// and says it did not wherever the text leaves room for doubt.
TEST_P(JsonResultTest, WalkMemberObjectMatchesLookupAndWalk) {
  static const struct {
    const char* name;
    std::string doc;
    // The return value expected of WalkMemberObject. It is false when the member is missing or no
    // object, and also for broken syntax before it, such as tru.
    bool made;
  } kCases[] = {
      {"first member", R"({"W":{"a":{"x":[1]},"b":"s","c":2}})", true},
      {"after other members", R"({"v":[{"W":0}],"t":"}","W":{ "a" : 1 } ,"W":{"z":1}})", true},
      {"empty object", R"({"W":{}})", true},
      {"escaped names", R"({"\u0057":{"\u0061":1}})", true},
      {"absent", R"({"V":{"a":1}})", false},
      {"an array", R"({"W":[1,2]})", false},
      {"a scalar", R"({"W":"text"})", false},
      {"not an object at the top", R"([{"W":{"a":1}}])", false},
      {"cut off", R"({"W":{"a":1,"b":)", false},
      {"unclosed", R"({"W":{"a":1)", false},
      {"trailing comma", R"({"W":{"a":1,}})", false},
      {"missing comma", R"({"W":{"a":1 "b":2}})", false},
      {"garbage after a value", R"({"W":{"a":1x,"b":2}})", false},
      {"bad member before it", R"({"v":tru,"W":{"a":1}})", false},
      // A backslash out of a string near the end: the member's own extent falls in the last
      // partial block while the whole object's runs through full ones; both must read it alike.
      {"backslash out of a string at the end",
       R"({"W":{"p":")" + std::string(83, 'p') + R"(","x":{"k":\"}"},"q":")" +
           std::string(17, 'q') + R"("}})",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool made = false;
    const auto once =
        CallsOf([&](const Result::Visitor& v) { made = WalkMemberObject(c.doc, "W", v); });
    const auto plain = CallsOf([&](const Result::Visitor& v) { Lookup(c.doc, "W").Walk(v); });
    EXPECT_EQ(made, c.made);
    // After false nothing is asserted about the calls already recorded, so a caller can count on
    // them only when the function returned true.
    if (made) {
      EXPECT_EQ(once, plain);
    }
  }
}

// Malformed text is read without validation, but every operation must stay inside the text:
// each case sits at the very end of a heap buffer so that a sanitizer build catches overreads.
TEST_P(JsonResultTest, MalformedTextStaysInBounds) {
  static const char* const kDocs[] = {
      "{",         "[",     "\"",       "\"\\",         "{\"a\"",    "{\"a\":",
      "{\"a\":1,", "[1,",   "[[[[",     "{\"a\":\"",    "t",         "nul",
      "-",         "1e",    "\"\\u12",  "\"\\ud800\\u", "{\"a\":[}", "{]",
      "{\"a\" 1}", "[1 2]", "\"\\\\\\", "}{",           "{\"\\",     "{\"a\":tru}",
  };
  for (const char* doc : kDocs) {
    SCOPED_TRACE(doc);
    const std::string text(doc);
    // Holds exactly the document's bytes. A std::string has a zero after its last byte, which
    // would hide a read one past the end.
    std::vector<char> heap(text.begin(), text.end());
    const std::string_view view(heap.data(), heap.size());
    const Result r = Parse(view);
    (void)r.Text();
    (void)r.String();
    (void)r.Lookup("a").Text();
    (void)Lookup(view, "a").String();
    size_t calls = 0;
    r.Walk([&](std::string_view, const Result& v) {
      (void)v.Text();
      ++calls;
      return true;
    });
    // Each call has to use up at least one byte, so [[[[ allows four at most. More would mean a
    // walk that does not move forward.
    EXPECT_LE(calls, text.size());
  }
}

}  // namespace
}  // namespace plek::json
