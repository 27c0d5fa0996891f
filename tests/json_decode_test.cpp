/*
 * Decodes JSON texts into a nested test record and checks the status, the reported place and the
 * whole record afterwards, then checks the encoder against fixed strings and by decoding its
 * output again. Most decode cases start from a record with a value in every field and state their
 * expectation as a change to a second such record, so a field touched by mistake shows up. The
 * parameterized fixture sets two global switches, shortcuts on or off and the block width, before
 * each test and puts them back after it. One test without the fixture flips the shortcut switch
 * itself and compares both settings at every list bound. The encoder tests depend on neither.
 */
#include "json/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "json/block_width.h"
#include "json/decode_inl.h"
#include "json/result.h"
#include "json/scanner.h"
#include "support/json_test_record.h"
#include "support/status_matchers.h"

namespace plek::json {
namespace {

using plek::testing::IsOk;
using testrecord::Inner;
using testrecord::Part;
using testrecord::Whole;
using Code = DecodeStatus::Code;

// A record with a value in every field, so that "left as it was" is visible.
Whole Filled() {
  Whole w;
  w.id = "id0";
  w.part.name = "name0";
  w.part.key = "key0";
  w.part.lower_id = "lower0";
  w.part.count = 7;
  w.part.offset = -7;
  w.part.flag = true;
  // The lengths matter to the list tests: with three texts and two counts, a null at index 1 finds
  // an old value to keep, while a third count is a new element that starts at 0.
  w.part.texts = {"t0", "t1", "t2"};
  w.part.counts = {1, 2};
  w.part.offsets = {-1, -2};
  w.part.flags = {true, false};
  // The values stand in the order model, cores, delta, on. The two elements differ in every field,
  // so merging by position can be told from copying or shifting elements.
  w.part.inners = {Inner{"m0", 1, -1, true}, Inner{"m1", 2, -2, false}};
  w.part.grid = {{"a", "b"}, {"c"}};
  w.part.inner = Inner{"im", 5, -5, true};
  return w;
}

// One decode into a filled record. A null change means that the record must come out exactly as it
// went in, which is also how a case says that a mismatched value was not applied.
struct Case {
  const char* name;
  std::string text;
  // Turns the filled record into the expected one.
  std::function<void(Whole&)> change;
  Code code = Code::kOk;
  // Compared only when the expected code is kMismatch. An empty path then means that the top-level
  // value itself had the wrong type.
  const char* path = "";
};

// Decodes each text into one filled record, applies the case's change to another and compares the
// two. SCOPED_TRACE puts the case name into every failure, so one bad case does not hide which it
// was or stop the rest.
void RunCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    Whole got = Filled();
    Whole want = Filled();
    // Calling an empty std::function throws, so a null change has to be skipped here.
    if (c->change) c->change(want);
    const DecodeStatus status = Decode(c->text, &got);
    EXPECT_EQ(status.code, c->code) << status.ToString();
    if (c->code == Code::kMismatch) {
      EXPECT_EQ(status.path, c->path);
    }
    // Compared after a mismatch too: decoding goes on past a value of the wrong type, so members
    // after it must have been applied and the mismatched field must have kept its value.
    EXPECT_EQ(got, want) << "got " << Encode(got) << "\nwant " << Encode(want);
  }
}

// Deduces the table's length from the array type, so a table can grow without a count to keep in
// step.
template <size_t N>
void RunCases(const Case (&cases)[N]) {
  RunCases(cases, cases + N);
}

// Every case runs on the decoder's shortcuts and on its plain rules alone, each with every width of
// the block readers (white space, string stops, skipped containers) that this CPU has.
class JsonDecodeTest : public ::testing::TestWithParam<std::tuple<bool, internal::BlockWidth>> {
 protected:
  // Both switches are global, not part of the fixture object, so they must be set before any
  // decode in the test body. googletest runs TearDown even after a skip here, so the shortcut
  // setting made first is still undone.
  void SetUp() override {
    const auto [fast, width] = GetParam();
    internal::SetDecodeFastPathsForTesting(fast);
    // The setter returns the width actually in force. If that is not the one asked for, the test
    // is skipped, as it would otherwise pass under the name of a width it did not use.
    if (internal::SetBlockWidthForTesting(width) != width) {
      GTEST_SKIP() << "this CPU has no " << internal::BlockWidthName(width) << " blocks";
    }
  }
  // Puts back shortcuts on and the widest blocks. Tests outside this fixture set no width of their
  // own and run with whatever is left here.
  void TearDown() override {
    internal::SetDecodeFastPathsForTesting(true);
    internal::SetBlockWidthForTesting(internal::WidestBlocks());
  }
};

// Two path settings times three widths give six runs of every TEST_P below.
INSTANTIATE_TEST_SUITE_P(BothPaths, JsonDecodeTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(internal::BlockWidth::kScalar,
                                                              internal::BlockWidth::kSse2,
                                                              internal::BlockWidth::kAvx2)),
                         [](const ::testing::TestParamInfo<JsonDecodeTest::ParamType>& info) {
                           // The parts form the test name's suffix, "Fast_" or "Plain_" and then
                           // the width's name. googletest accepts only letters, digits and
                           // underscores here and needs each name to be unique, so BlockWidthName
                           // has to keep to that.
                           return std::string(std::get<0>(info.param) ? "Fast" : "Plain") + "_" +
                                  internal::BlockWidthName(std::get<1>(info.param));
                         });

// A syntax error must undo or hold back everything, including valid members before the fault, and
// must name the byte at which the text stopped being JSON.
TEST_P(JsonDecodeTest, MalformedTextAppliesNothing) {
  static const struct {
    const char* name;
    std::string text;
    // The first byte that cannot continue the text, counted from 0; for a text that is cut off it
    // is the length. In {"name":"x",} the comma is byte 11 and still fine, so the fault is the
    // brace at 12. In {"name":"\x"} the backslash is byte 9 and the fault is the letter after it,
    // at 10.
    size_t offset;
  } kCases[] = {
      {"empty", "", 0},
      {"only space", " \n\t\r", 4},
      {"trailing comma in object", R"({"name":"x",})", 12},
      {"trailing comma in array", R"({"texts":["a",]})", 14},
      {"line comment", "{\"name\":\"x\"} // c", 13},
      {"block comment", "{/*c*/\"name\":\"x\"}", 1},
      {"byte order mark", "\xEF\xBB\xBF{\"name\":\"x\"}", 0},
      {"second value", R"({"name":"x"} {})", 13},
      {"second scalar", R"({"name":"x"}1)", 12},
      {"cut off in string", R"({"name":"x)", 10},
      {"cut off after colon", R"({"name":)", 8},
      {"cut off after member", R"({"name":"x")", 11},
      {"cut off after a name", R"({"name")", 7},
      {"cut off inside a name", R"({"nam)", 5},
      {"cut off after a quote", R"({")", 2},
      {"bad escape", R"({"name":"\x"})", 10},
      {"short unicode escape", R"({"name":"\u12"})", 13},
      {"control character in string", "{\"name\":\"a\tb\"}", 10},
      {"leading zero", R"({"count":01})", 10},
      {"plus sign", R"({"count":+1})", 9},
      {"dot without digits", R"({"count":1.})", 11},
      {"dot first", R"({"count":.5})", 9},
      {"exponent without digits", R"({"count":1e})", 11},
      {"minus alone", R"({"count":-})", 10},
      {"NaN", R"({"count":NaN})", 9},
      {"Infinity", R"({"count":Infinity})", 9},
      {"single quotes", R"({'name':'x'})", 1},
      {"unquoted name", R"({name:"x"})", 1},
      {"missing colon", R"({"name" "x"})", 8},
      {"missing comma", R"({"name":"x" "key":"y"})", 12},
      {"capital literal", R"({"flag":True})", 8},
      {"short literal", R"({"flag":tru})", 11},
      {"unclosed array", R"({"texts":["a")", 13},
      {"mismatched bracket", R"({"texts":["a"}})", 13},
      {"non-breaking space around", "\xC2\xA0{}", 0},
      {"form feed around", "\f{}", 0},
      {"NUL after value", std::string("{}\0", 3), 2},
      // Faults inside values that are skipped or read by a short path rather than applied.
      {"negative leading zero", R"({"offset":-01})", 12},
      {"number cut at the end", R"({"count":12)", 11},
      {"long integer then a fault", R"({"count":123456789012345678901234x})", 33},
      {"bad literal in unknown member", R"({"zz":nul})", 9},
      {"bad escape in unknown string", R"({"zz":"a\q"})", 9},
      {"control character in unknown string", "{\"zz\":\"a\nb\"}", 8},
      {"fault deep in unknown object", R"({"zz":{"a":[1,{"b":}]}})", 19},
      {"bad escape in a name", R"({"na\me":1})", 5},
      {"fault after a mismatch", R"({"count":"x","name":)", 20},
      {"fault inside a list element", R"({"inners":[{"cores":1},{"cores":}]})", 32},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Whole got = Filled();
    const DecodeStatus status = Decode(c.text, &got);
    EXPECT_EQ(status.code, Code::kSyntax) << status.ToString();
    EXPECT_EQ(status.offset, c.offset);
    // Compared with a fresh filled record, since several of these texts hold good values before
    // their fault.
    EXPECT_EQ(got, Filled());
  }
}

// A record that was new stays new however much of the text was applied before the fault, and a
// filled one keeps its values; the report is the syntax error, not an earlier mismatch.
TEST_P(JsonDecodeTest, LateSyntaxErrorLeavesTheRecordAsItWas) {
  static const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"after every kind of field",
       R"({"ID":"x","name":"n","count":1,"offset":-1,"flag":true,"texts":["a"],)"
       R"("inners":[{"model":"m"}],"grid":[["g"]],"inner":{"cores":3}} x)"},
      {"after a mismatch", R"({"name":"n","count":"bad","key":"k",})"},
      {"inside a nested record", R"({"name":"n","inner":{"cores":3,"model":})"},
      {"inside a list", R"({"texts":["a","b","c","d","e"],"counts":[1,2,-})"},
      {"cut off", R"({"name":"n","key":"k")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The two starting records show different failures: on the empty one a leftover value appears
    // where there was none, on the filled one an old value is lost or overwritten.
    for (const Whole& before : {Whole{}, Filled()}) {
      Whole got = before;
      const DecodeStatus status = Decode(c.text, &got);
      EXPECT_EQ(status.code, Code::kSyntax) << status.ToString();
      // In the case "after a mismatch" the count is already wrong when the fault is reached, so a
      // path of "count" here would mean that the earlier report had survived.
      EXPECT_EQ(status.path, "");
      EXPECT_EQ(got, before) << Encode(got);
    }
  }
}

// Only an object or null is accepted at the top, and null succeeds without changing anything. Any
// other value is a mismatch with an empty path, and an array is not searched for an object to
// apply.
TEST_P(JsonDecodeTest, TopLevel) {
  static const Case kCases[] = {
      {"null applies nothing", " null ", nullptr},
      {"empty object", "{}", nullptr},
      {"space around object", " \r\n\t{\"name\" : \"n\"}\n", [](Whole& w) { w.part.name = "n"; }},
      {"array", R"([{"name":"n"}])", nullptr, Code::kMismatch, ""},
      {"string", R"("name")", nullptr, Code::kMismatch, ""},
      {"number", "12", nullptr, Code::kMismatch, ""},
      {"true", "true", nullptr, Code::kMismatch, ""},
      {"false", "false", nullptr, Code::kMismatch, ""},
      {"object without known members", R"({"error":"not found","code":404})", nullptr},
  };
  RunCases(kCases);
}

// Runs of white space of every length to past two blocks, between every kind of token and at both
// ends, and a byte that only looks like white space at each place of such a run. Besides mixed
// runs, the line break and indent of pretty-printed text, with other white space after it.
TEST_P(JsonDecodeTest, WhiteSpaceRuns) {
  // The four bytes that JSON counts as white space. The index below moves by 7, which is one step
  // back modulo 4, so any four neighbours in a run are all different. For n = 5 the indices are 1,
  // 0, 3, 2, 1: line feed, space, tab, carriage return, line feed.
  static const char kSpace[] = " \n\r\t";
  std::vector<std::string> runs;
  for (size_t n = 0; n <= 40; ++n) {
    std::string ws;
    for (size_t i = 0; i < n; ++i) ws += kSpace[(i * 7 + n) % 4];
    runs.push_back(ws);
  }
  // Adds 21 indents times 4 endings, 84 runs, to the 41 mixed ones.
  for (size_t indent = 0; indent <= 20; ++indent) {
    for (const char* after : {"", "\t", "\r\n", " "}) {
      runs.push_back("\n" + std::string(indent, ' ') + after);
    }
  }
  for (const std::string& ws : runs) {
    const size_t n = ws.size();
    SCOPED_TRACE("run of " + std::to_string(n) + ": " + Quote(ws));
    std::string text;
    // The text is split into its smallest tokens so that the run stands in every gap where white
    // space is allowed, including before the colon and before the first brace.
    for (const char* piece : {"{", "\"name\"", ":", "\"n\"", ",", "\"texts\"", ":", "[", "\"a\"",
                              ",", "\"b\"", "]", ",", "\"count\"", ":", "12", "}"}) {
      text += ws;
      text += piece;
    }
    text += ws;
    Whole got = Filled();
    Whole want = Filled();
    want.part.name = "n";
    want.part.texts = {"a", "b"};
    want.part.count = 12;
    const DecodeStatus status = Decode(text, &got);
    EXPECT_THAT(status, IsOk());
    EXPECT_EQ(got, want);
    // The validator walks the same text without a record to fill, and must accept what Decode
    // accepts.
    size_t error_at = 0;
    EXPECT_TRUE(internal::ValidateText(text, &error_at)) << error_at;

    // None of these is JSON white space, though isspace accepts the first two in the C locale. The
    // NUL also shows that the text is read by its length and not up to a terminator.
    for (const char odd : {'\f', '\v', '\0', '\xA0'}) {
      // Replaces one byte of the run at a time. The empty run has no place to replace, so this
      // loop does nothing for it.
      for (size_t at = 0; at < n; ++at) {
        std::string run = ws;
        run[at] = odd;
        // The text before the run is 8 bytes long: a brace, six bytes of quoted name and a colon.
        // The odd byte at position 3 of a run must therefore be reported at offset 11.
        const std::string bad = "{\"name\":" + run + "\"n\"}";
        Whole kept = Filled();
        const DecodeStatus bad_status = Decode(bad, &kept);
        EXPECT_EQ(bad_status.code, Code::kSyntax);
        EXPECT_EQ(bad_status.offset, 8 + at) << "odd byte " << int{odd} << " at " << at;
        EXPECT_EQ(kept, Filled());
        // Both readers must agree on the offset as well as on the verdict, since they have to stop
        // at the same byte.
        EXPECT_FALSE(internal::ValidateText(bad, &error_at));
        EXPECT_EQ(error_at, 8 + at);
      }
    }
  }
}

// An exact name is tried over the whole table before any folded one. So "id" reaches the part's
// lower_id although the record's ID comes earlier, while "Id" matches nothing exactly and goes to
// ID, the first that folds to it. Folding takes U+212A as k and U+017F as s, but not U+0131 as i.
// Escapes in a name are resolved before it is compared.
TEST_P(JsonDecodeTest, MemberLookup) {
  static const Case kCases[] = {
      {"exact", R"({"name":"n"})", [](Whole& w) { w.part.name = "n"; }},
      {"upper case", R"({"NAME":"n"})", [](Whole& w) { w.part.name = "n"; }},
      {"mixed case", R"({"nAmE":"n"})", [](Whole& w) { w.part.name = "n"; }},
      {"escaped name", R"({"n\u0061me":"n"})", [](Whole& w) { w.part.name = "n"; }},
      {"escaped upper name", R"({"\u004eAME":"n"})", [](Whole& w) { w.part.name = "n"; }},
      {"kelvin sign escaped", R"({"\u212Aey":"k"})", [](Whole& w) { w.part.key = "k"; }},
      {"kelvin sign raw",
       "{\"\xE2\x84\xAA"
       "EY\":\"k\"}",
       [](Whole& w) { w.part.key = "k"; }},
      {"long s", R"({"text\u017F":["x"]})", [](Whole& w) { w.part.texts = {"x"}; }},
      {"long s is no k", R"({"\u017Fey":"k"})", nullptr},
      {"kelvin sign is no s", R"({"text\u212A":["x"]})", nullptr},
      {"dotless i does not fold", R"({"\u0131d":"x"})", nullptr},
      {"full record id", R"({"ID":"x"})", [](Whole& w) { w.id = "x"; }},
      {"exact flattened name before folded outer name", R"({"id":"x"})",
       [](Whole& w) { w.part.lower_id = "x"; }},
      {"folded name takes the first field in table order", R"({"Id":"x"})",
       [](Whole& w) { w.id = "x"; }},
      {"longer name", R"({"names":"x"})", nullptr},
      {"shorter name", R"({"nam":"x"})", nullptr},
      {"unknown members skipped whole",
       R"({"a":{"name":"no","b":[1,{"c":"}"}]},"name":"n","z":[["name"]],"key":"k"})",
       [](Whole& w) {
         // Only the outer members count. The skipped object has a "name" of its own, and a string
         // holding a closing brace, which must not be taken for the end of the object.
         w.part.name = "n";
         w.part.key = "k";
       }},
      {"member named after the part type", R"({"Part":{"name":"no"}})", nullptr},
  };
  RunCases(kCases);
}

// Members are mostly listed in table order; any other order, or a break in it, must read the same.
// Members are mostly listed in table order; any other order, or a break in it, must read the same.
TEST_P(JsonDecodeTest, MemberOrder) {
  // The result shared by most cases: whatever the order or whatever stands between, these four
  // fields change and no others. The texts give other values where a wrong match would show, such
  // as "x" under the name "keys".
  const auto name_key_count = [](Whole& w) {
    w.id = "i";
    w.part.name = "n";
    w.part.key = "k";
    w.part.count = 1;
  };
  static const Case kCases[] = {
      {"table order", R"({"ID":"i","name":"n","key":"k","count":1})", name_key_count},
      {"reverse order", R"({"count":1,"key":"k","name":"n","ID":"i"})", name_key_count},
      {"a field left out", R"({"ID":"i","name":"n","count":1,"key":"k"})", name_key_count},
      {"unknown member between", R"({"ID":"i","name":"n","zz":[1],"key":"k","count":1})",
       name_key_count},
      {"folded name between", R"({"ID":"i","name":"n","KEY":"k","count":1})", name_key_count},
      {"escaped name between", R"({"ID":"i","name":"n","k\u0065y":"k","count":1})", name_key_count},
      {"longer name in the next field's place",
       R"({"ID":"i","name":"n","keys":"x","key":"k","count":1})", name_key_count},
      {"name that the next one starts with",
       R"({"ID":"i","name":"n","ke":"x","key":"k","count":1})", name_key_count},
      {"repeat after the order", R"({"ID":"i","name":"x","key":"k","count":1,"name":"n"})",
       name_key_count},
      {"every field in order, then the first again",
       R"({"ID":"x","name":"n","key":"k","id":"l","count":1,"offset":2,"flag":false,"texts":[],)"
       R"("counts":[],"offsets":[],"flags":[],"inners":[],"grid":[],"inner":{"cores":1},"ID":"i"})",
       [](Whole& w) {
         const Inner inner = w.part.inner;  // a nested record merges
         w.id = "i";
         // The text sets every list to empty and the flag to false, so a fresh Part already holds
         // the expected values for those fields. The inner record has to be carried over the
         // reset, because the text gives only its cores and the model, delta and flag stay.
         w.part = Part{};
         w.part.inner = inner;
         w.part.name = "n";
         w.part.key = "k";
         w.part.lower_id = "l";
         w.part.count = 1;
         w.part.offset = 2;
         w.part.inner.cores = 1;
       }},
      {"white space around names",
       "{ \"ID\":\"i\", \"name\" :\"n\" ,\n \"key\"\t: \"k\", \"count\" : 1 }", name_key_count},
      {"mismatch in order goes on", R"({"ID":"i","name":1,"key":"k","count":1})",
       [](Whole& w) {
         // The name is missing here because the number given for it does not apply, so "name0"
         // stays. The members after it are still matched and applied.
         w.id = "i";
         w.part.key = "k";
         w.part.count = 1;
       },
       Code::kMismatch, "name"},
  };
  RunCases(kCases);
}

// The field holds 32 bits without a sign. A value outside 0 to 4294967295 is a mismatch and does
// not wrap, and so is anything written with a minus, a fraction or an exponent, even if its value
// is whole, as in -0, 1.0 or 1e1. Nine digits cannot overflow, but ten can: 1000000000 fits and
// 4294967296 does not. The cases with a fraction or exponent after nine digits make sure that the
// digits alone are not accepted.
TEST_P(JsonDecodeTest, UnsignedValues) {
  static const Case kCases[] = {
      {"zero", R"({"count":0})", [](Whole& w) { w.part.count = 0; }},
      {"max", R"({"count":4294967295})", [](Whole& w) { w.part.count = 4294967295u; }},
      {"nine digits", R"({"count":999999999})", [](Whole& w) { w.part.count = 999999999; }},
      {"ten digits", R"({"count":1000000000})", [](Whole& w) { w.part.count = 1000000000; }},
      {"nine digits then a fraction", R"({"count":123456789.5})", nullptr, Code::kMismatch,
       "count"},
      {"nine digits then an exponent", R"({"count":123456789E0})", nullptr, Code::kMismatch,
       "count"},
      {"digits then white space", "{\"count\":12 \n}", [](Whole& w) { w.part.count = 12; }},
      {"above max", R"({"count":4294967296})", nullptr, Code::kMismatch, "count"},
      {"far above max", R"({"count":99999999999999999999999})", nullptr, Code::kMismatch, "count"},
      {"negative", R"({"count":-1})", nullptr, Code::kMismatch, "count"},
      {"negative zero", R"({"count":-0})", nullptr, Code::kMismatch, "count"},
      {"fraction", R"({"count":1.5})", nullptr, Code::kMismatch, "count"},
      {"whole fraction", R"({"count":1.0})", nullptr, Code::kMismatch, "count"},
      {"exponent", R"({"count":1e1})", nullptr, Code::kMismatch, "count"},
      {"capital exponent", R"({"count":1E3})", nullptr, Code::kMismatch, "count"},
      {"string of digits", R"({"count":"5"})", nullptr, Code::kMismatch, "count"},
      {"true", R"({"count":true})", nullptr, Code::kMismatch, "count"},
      {"array", R"({"count":[1]})", nullptr, Code::kMismatch, "count"},
      {"object", R"({"count":{}})", nullptr, Code::kMismatch, "count"},
      {"null", R"({"count":null})", nullptr},
  };
  RunCases(kCases);
}

// The range is uneven, so -2147483648 fits while 2147483648 does not. Unlike the unsigned field,
// this one takes -0 and stores 0.
TEST_P(JsonDecodeTest, SignedValues) {
  static const Case kCases[] = {
      {"min", R"({"offset":-2147483648})", [](Whole& w) { w.part.offset = INT32_MIN; }},
      {"max", R"({"offset":2147483647})", [](Whole& w) { w.part.offset = INT32_MAX; }},
      {"negative zero", R"({"offset":-0})", [](Whole& w) { w.part.offset = 0; }},
      {"below min", R"({"offset":-2147483649})", nullptr, Code::kMismatch, "offset"},
      {"above max", R"({"offset":2147483648})", nullptr, Code::kMismatch, "offset"},
      {"fraction", R"({"offset":-1.5})", nullptr, Code::kMismatch, "offset"},
      {"exponent", R"({"offset":-1e2})", nullptr, Code::kMismatch, "offset"},
      {"string", R"({"offset":"-1"})", nullptr, Code::kMismatch, "offset"},
      {"null", R"({"offset":null})", nullptr},
  };
  RunCases(kCases);
}

// The filled record's flag is already true, so a text that only says true would prove nothing;
// that case first sets it to false. Numbers and strings are not converted to booleans.
TEST_P(JsonDecodeTest, BooleanValues) {
  static const Case kCases[] = {
      {"false", R"({"flag":false})", [](Whole& w) { w.part.flag = false; }},
      {"true after false", R"({"flag":false,"flag":true})", [](Whole& w) { w.part.flag = true; }},
      {"zero", R"({"flag":0})", nullptr, Code::kMismatch, "flag"},
      {"one", R"({"flag":1})", nullptr, Code::kMismatch, "flag"},
      {"string false", R"({"flag":"false"})", nullptr, Code::kMismatch, "flag"},
      {"null", R"({"flag":null})", nullptr},
  };
  RunCases(kCases);
}

TEST_P(JsonDecodeTest, StringValues) {
  static const Case kCases[] = {
      {"plain", R"({"name":"plain"})", [](Whole& w) { w.part.name = "plain"; }},
      {"empty", R"({"name":""})", [](Whole& w) { w.part.name = ""; }},
      {"simple escapes", R"({"name":"\"\\\/\b\f\n\r\t"})",
       [](Whole& w) { w.part.name = "\"\\/\b\f\n\r\t"; }},
      {"unicode escapes", R"({"name":"\u00e9\u20AC"})",
       [](Whole& w) { w.part.name = "\xC3\xA9\xE2\x82\xAC"; }},
      {"escaped NUL", R"({"name":"a\u0000b"})",
       [](Whole& w) { w.part.name = std::string("a\0b", 3); }},
      {"surrogate pair", R"({"name":"\ud83d\ude00"})",
       [](Whole& w) { w.part.name = "\xF0\x9F\x98\x80"; }},
      {"lone high surrogate", R"({"name":"a\ud83db"})",
       [](Whole& w) {
         // The literal is split because b is a hex digit and would otherwise be read as part of
         // the escape \xBD.
         w.part.name =
             "a\xEF\xBF\xBD"
             "b";
       }},
      {"lone high surrogate at end", R"({"name":"\ud83d"})",
       [](Whole& w) { w.part.name = "\xEF\xBF\xBD"; }},
      {"high surrogate before a letter escape", R"({"name":"\ud83d\u0041"})",
       [](Whole& w) {
         // The second escape is not a low surrogate, so it must not be swallowed with the first:
         // one replacement character, then the A it spells. The split is again needed because A is
         // a hex digit.
         w.part.name =
             "\xEF\xBF\xBD"
             "A";
       }},
      // The first and the last code point a pair can spell.
      {"lowest surrogate pair", R"({"name":"\ud800\udc00"})",
       [](Whole& w) { w.part.name = "\xF0\x90\x80\x80"; }},
      {"highest surrogate pair", R"({"name":"\uDBFF\uDFFF"})",
       [](Whole& w) { w.part.name = "\xF4\x8F\xBF\xBF"; }},
      {"two high surrogates", R"({"name":"\ud83d\ud83d\ude00"})",
       [](Whole& w) { w.part.name = "\xEF\xBF\xBD\xF0\x9F\x98\x80"; }},
      {"lone low surrogate", R"({"name":"\ude00"})",
       [](Whole& w) { w.part.name = "\xEF\xBF\xBD"; }},
      {"raw multibyte kept", "{\"name\":\"\xC3\xA9\xF0\x9F\x98\x80\"}",
       [](Whole& w) { w.part.name = "\xC3\xA9\xF0\x9F\x98\x80"; }},
      {"stray continuation byte", "{\"name\":\"a\x80z\"}",
       [](Whole& w) { w.part.name = "a\xEF\xBF\xBDz"; }},
      {"overlong slash", "{\"name\":\"\xC0\xAF\"}",
       [](Whole& w) { w.part.name = "\xEF\xBF\xBD\xEF\xBF\xBD"; }},
      {"encoded surrogate", "{\"name\":\"\xED\xA0\x80\"}",
       [](Whole& w) { w.part.name = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"; }},
      {"above U+10FFFF", "{\"name\":\"\xF4\x90\x80\x80\"}",
       [](Whole& w) { w.part.name = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"; }},
      {"cut sequence before quote", "{\"name\":\"\xE2\x82\"}",
       [](Whole& w) { w.part.name = "\xEF\xBF\xBD\xEF\xBF\xBD"; }},
      {"byte FF", "{\"name\":\"\xFF\"}", [](Whole& w) { w.part.name = "\xEF\xBF\xBD"; }},
      {"number", R"({"name":5})", nullptr, Code::kMismatch, "name"},
      {"array", R"({"name":["a"]})", nullptr, Code::kMismatch, "name"},
      {"null", R"({"name":null})", nullptr},
  };
  RunCases(kCases);
}

// The array's length becomes the list's length, and elements are applied by position over those
// already there. A null or mismatched element leaves an old element as it was and a new one at its
// default value. Null for the list itself empties it, unlike null for a text, number or record.
TEST_P(JsonDecodeTest, Lists) {
  static const Case kCases[] = {
      {"null empties", R"({"texts":null})", [](Whole& w) { w.part.texts.clear(); }},
      {"empty array empties", R"({"texts":[]})", [](Whole& w) { w.part.texts.clear(); }},
      {"shorter array", R"({"texts":["x"]})", [](Whole& w) { w.part.texts = {"x"}; }},
      {"longer array", R"({"texts":["x","y","z","w"]})",
       [](Whole& w) {
         w.part.texts = {"x", "y", "z", "w"};
       }},
      {"null element keeps the element", R"({"texts":["x",null]})",
       [](Whole& w) {
         // Index 1 held "t1" and null leaves it; "t2" goes because the array has only two
         // elements.
         w.part.texts = {"x", "t1"};
       }},
      {"null element past the end is empty", R"({"counts":[null,null,null]})",
       [](Whole& w) {
         // The first two nulls keep the old 1 and 2; the third makes a new element, which is 0.
         w.part.counts = {1, 2, 0};
       }},
      {"mismatched element keeps its value", R"({"counts":[9,-1,3]})",
       [](Whole& w) {
         // -1 does not fit an unsigned element, so the old 2 stays, and the 3 after it is still
         // applied.
         w.part.counts = {9, 2, 3};
       },
       Code::kMismatch, "counts[1]"},
      {"mismatched new element is empty", R"({"offsets":[5,6,"7"]})",
       [](Whole& w) {
         w.part.offsets = {5, 6, 0};
       },
       Code::kMismatch, "offsets[2]"},
      {"booleans", R"({"flags":[false,null,true]})",
       [](Whole& w) {
         w.part.flags = {false, false, true};
       }},
      {"records merge by position", R"({"inners":[{"model":"x"}]})",
       [](Whole& w) {
         // Only the model is given, so the other three values of the first element stay, and the
         // second element is dropped.
         w.part.inners = {Inner{"x", 1, -1, true}};
       }},
      {"new record element starts empty", R"({"inners":[null,{"model":"a"},{"cores":3}]})",
       [](Whole& w) {
         // Three rules in one list: null keeps "m0" whole, the second element changes only its
         // model, and the third is new, so all but its cores is empty.
         w.part.inners = {Inner{"m0", 1, -1, true}, Inner{"a", 2, -2, false},
                          Inner{"", 3, 0, false}};
       }},
      {"mismatch inside a record element", R"({"inners":[{},{"cores":-3,"on":true}]})",
       [](Whole& w) { w.part.inners[1].on = true; }, Code::kMismatch, "inners[1].cores"},
      {"list of lists", R"({"grid":[["x"],null,["y","z"]]})",
       [](Whole& w) {
         // The null stands for a list here and not for a text, so the old row {"c"} is emptied and
         // not kept.
         w.part.grid = {{"x"}, {}, {"y", "z"}};
       }},
      {"mismatch in a list of lists", R"({"grid":[["x",1]]})",
       [](Whole& w) {
         // The 1 is no text, so the old "b" stays at that place, and the second row is dropped.
         w.part.grid = {{"x", "b"}};
       },
       Code::kMismatch, "grid[0][1]"},
      {"string for a list", R"({"texts":"x"})", nullptr, Code::kMismatch, "texts"},
      {"object for a list", R"({"texts":{"0":"x"}})", nullptr, Code::kMismatch, "texts"},
  };
  RunCases(kCases);
}

// A new list of texts is gathered before it is sized; a break in the plain texts, or more of them
// than one gathering holds, must read as element by element.
TEST_P(JsonDecodeTest, NewListsOfTexts) {
  const auto many = [](size_t n) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < n; ++i) texts.push_back("text-" + std::to_string(i));
    return texts;
  };
  // Joins plain texts and a raw tail into an array. Every text is followed by a comma, which leads
  // into the tail; with an empty tail the last comma is taken off again, so many(2) gives
  // ["text-0","text-1"].
  const auto array = [](const std::vector<std::string>& texts, const std::string& tail) {
    std::string a = "[";
    for (const std::string& t : texts) a += "\"" + t + "\",";
    a += tail;
    if (a.back() == ',') a.pop_back();
    return a + "]";
  };
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> want;
    Code code = Code::kOk;
    const char* path = "";
  } kCases[] = {
      {"one", R"(["a"])", {"a"}},
      {"a few", "[\n    \"a\",\n    \"b\",\n    \"c\"\n  ]", {"a", "b", "c"}},
      {"as many as one gathering holds", array(many(32), ""), many(32)},
      {"one more than that", array(many(33), ""), many(33)},
      {"far more", array(many(100), ""), many(100)},
      {"null after plain texts", R"(["a","b",null,"d"])", {"a", "b", "", "d"}},
      {"escaped text after plain texts", R"(["a","\u0062","c"])", {"a", "b", "c"}},
      {"non-ASCII text after plain texts", "[\"a\",\"\xC3\xA9\",\"c\"]", {"a", "\xC3\xA9", "c"}},
      {"number after plain texts",
       R"(["a","b","c",4,"e"])",
       {"a", "b", "c", "", "e"},
       Code::kMismatch,
       "texts[3]"},
      {"number after a full gathering", array(many(32), "5,\"x\""),
       [&] {
         // The number is the first element after 32 plain texts. It must still leave an empty
         // element and be reported as index 32, counted over the whole list and not from the start
         // of a new gathering, and "x" must follow it.
         std::vector<std::string> w = many(32);
         w.push_back("");
         w.push_back("x");
         return w;
       }(),
       Code::kMismatch, "texts[32]"},
      {"number first", R"([1,"b"])", {"", "b"}, Code::kMismatch, "texts[0]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts empty, unlike the records of the other tables, because a list that already has
    // elements is not a new one.
    Whole got;
    const DecodeStatus status = Decode("{\"texts\":" + c.list + "}", &got);
    EXPECT_EQ(status.code, c.code) << status.ToString();
    EXPECT_EQ(status.path, c.path);
    EXPECT_EQ(got.part.texts, c.want);
    Whole want;
    // Compares the whole record, so that a list applied to the wrong field shows as well.
    want.part.texts = c.want;
    EXPECT_EQ(got, want);
  }
  // A fault among the texts leaves the new record new, wherever it falls.
  for (const std::string& bad :
       {std::string(R"(["a","b" "c"])"), std::string(R"(["a","b",])"), array(many(40), "\"x")}) {
    // The last text breaks after 40 good elements, more than one gathering of 32 holds. Its open
    // quote takes in the closing bracket and brace, so the fault is only found at the end of the
    // text.
    SCOPED_TRACE(bad);
    Whole got;
    EXPECT_EQ(Decode("{\"texts\":" + bad + "}", &got).code, Code::kSyntax);
    EXPECT_EQ(got, Whole{});
  }
}

// An object changes only the members it names, so {} and null both leave the record alone. A path
// inside it is joined with a dot, as in inner.on, and a mismatch there does not stop the members
// after it.
TEST_P(JsonDecodeTest, NestedRecords) {
  static const Case kCases[] = {
      {"merge member by member", R"({"inner":{"cores":9}})",
       [](Whole& w) { w.part.inner.cores = 9; }},
      {"empty object changes nothing", R"({"inner":{}})", nullptr},
      {"null changes nothing", R"({"inner":null})", nullptr},
      {"array is a mismatch", R"({"inner":[{"cores":9}]})", nullptr, Code::kMismatch, "inner"},
      {"mismatch inside", R"({"inner":{"on":"yes","model":"x"}})",
       [](Whole& w) { w.part.inner.model = "x"; }, Code::kMismatch, "inner.on"},
      {"case folding inside", R"({"INNER":{"Model":"x"}})",
       [](Whole& w) { w.part.inner.model = "x"; }},
  };
  RunCases(kCases);
}

// Each occurrence is applied in turn to what the one before it left, not to the record as it was
// at the start. A later null therefore keeps the value set earlier in the same text.
TEST_P(JsonDecodeTest, RepeatedMembers) {
  static const Case kCases[] = {
      {"last text wins", R"({"name":"a","name":"b"})", [](Whole& w) { w.part.name = "b"; }},
      {"folded repeat applies too", R"({"name":"a","NAME":"b"})",
       [](Whole& w) { w.part.name = "b"; }},
      {"null repeat keeps the earlier value", R"({"count":3,"count":null})",
       [](Whole& w) { w.part.count = 3; }},
      {"records merge across occurrences", R"({"inner":{"cores":1},"inner":{"model":"m"}})",
       [](Whole& w) {
         w.part.inner.cores = 1;
         w.part.inner.model = "m";
       }},
      {"list applies over the earlier occurrence", R"({"texts":["a","b"],"texts":[null]})",
       [](Whole& w) { w.part.texts = {"a"}; }},
  };
  RunCases(kCases);
}

// Only the earliest mismatch in the text is reported: with name and inner.cores both wrong the
// path is "name". The key after them is still applied.
TEST_P(JsonDecodeTest, MismatchReportsTheFirstAndAppliesTheRest) {
  static const Case kCases[] = {
      {"first bad second good", R"({"count":"x","name":"n"})", [](Whole& w) { w.part.name = "n"; },
       Code::kMismatch, "count"},
      {"two mismatches report the first", R"({"name":1,"inner":{"cores":true},"key":"k"})",
       [](Whole& w) { w.part.key = "k"; }, Code::kMismatch, "name"},
      {"full record member path", R"({"ID":5})", nullptr, Code::kMismatch, "ID"},
  };
  RunCases(kCases);
}

// Beside its path a mismatch says what its field takes and where the value found begins, which a
// report quotes; a later syntax error takes both back.
TEST_P(JsonDecodeTest, MismatchSaysWhatWasExpectedAndWhereTheValueIs) {
  // The offset is that of the value, not of its name or of the white space before it: in {"name":
  // 12} the colon is byte 7, the space 8 and the value 9. For a list element it is the element's
  // own start, byte 13 for the "2" in {"counts":[1,"2"]}.
  static const struct {
    const char* name;
    std::string text;
    const char* expected;
    size_t offset;
  } kCases[] = {
      {"text", R"({"name": 12})", "a text", 9},
      {"whole number", R"({"count":"many"})", "a whole number", 9},
      {"out of range", R"({"count":4294967296})", "a whole number in the field's range", 9},
      {"boolean", R"({"flag":"yes"})", "true or false", 8},
      {"nested record", R"({"inner":[1]})", "an object", 9},
      {"list", R"({"texts":"a"})", "a list", 9},
      {"element", R"({"counts":[1,"2"]})", "a whole number", 13},
      {"the top", R"( [1])", "an object", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Whole w;
    const DecodeStatus status = Decode(c.text, &w);
    ASSERT_EQ(status.code, Code::kMismatch) << status.ToString();
    // expected is a C string, so its characters have to be compared and not its address.
    EXPECT_STREQ(status.expected, c.expected);
    EXPECT_EQ(status.offset, c.offset);
  }
  Whole w;
  // The name is a mismatch, then the text ends after a colon; the syntax error must replace the
  // report already made.
  const DecodeStatus late = Decode(R"({"name":1,"key":)", &w);
  EXPECT_EQ(late.code, Code::kSyntax);
  EXPECT_STREQ(late.expected, "");
}

TEST_P(JsonDecodeTest, NewPartAloneSkipsTheIdentifier) {
  Whole w = Filled();
  const DecodeStatus status = Decode(R"({"ID":"x","name":"n"})", &w.part);
  EXPECT_THAT(status, IsOk());
  EXPECT_EQ(w.id, "id0");
  EXPECT_EQ(w.part.name, "n");
  // The part's own "id" answers by case folding; the full record's ID is out of reach.
  EXPECT_EQ(w.part.lower_id, "x");
}

// New list elements count against the decode's bound whatever they hold, mismatched ones too,
// since "0," can make an element of a hundred bytes; elements already there cost nothing.
TEST_P(JsonDecodeTest, ListElementsAreBounded) {
  // Builds an object with one member, a list of n equal elements. The element is raw JSON, so the
  // same helper makes objects, numbers and quoted texts.
  const auto list = [](const char* name, const char* element, size_t n) {
    std::string text = std::string("{\"") + name + "\":[";
    for (size_t i = 0; i < n; ++i) text += std::string(i == 0 ? "" : ",") + element;
    return text + "]}";
  };
  // Room for exactly 100 new inner records. The other counts divide this by the size of one
  // element and add 1, so they go past the bound whatever the sizes on the platform. A text of 40
  // bytes costs its string object plus those 40 bytes. In the last case substr(6) cuts off {"x":[
  // so that the texts follow a mismatched 1, which itself uses the one element too many.
  constexpr uint64_t kBound = 100 * sizeof(Inner);
  static const struct {
    const char* name;
    std::string text;
    bool fits;
  } kCases[] = {
      {"records within the bound", list("inners", "{}", 100), true},
      {"one record past it", list("inners", "{}", 101), false},
      {"mismatched records count", list("inners", "0", 101), false},
      {"nested lists count", list("grid", "[]", kBound / sizeof(std::vector<std::string>) + 1),
       false},
      {"plain texts count their bytes",
       list("texts", "\"0123456789012345678901234567890123456789\"",
            kBound / (sizeof(std::string) + 40) + 1),
       false},
      {"texts one by one after a break",
       "{\"texts\":[1," + list("x", "\"a\"", kBound / sizeof(std::string)).substr(6), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Whole w;
    const DecodeStatus status = Decode(c.text, &w, kBound);
    // Only the bound is at issue here, so any other code will do.
    if (c.fits) {
      EXPECT_NE(status.code, Code::kTooLarge) << status.ToString();
    } else {
      EXPECT_EQ(status.code, Code::kTooLarge) << status.ToString();
      EXPECT_EQ(w, Whole()) << "a decode past the bound leaves an empty record empty";
    }
  }
  // An overlay over a list that holds its elements makes none.
  Whole filled;
  // Five elements exist already, so even a bound of 0 allows five to be overlaid. A sixth would
  // have to be made, and that is refused.
  filled.part.inners.resize(5);
  EXPECT_TRUE(Decode(list("inners", "{\"cores\":1}", 5), &filled, 0).ok());
  EXPECT_EQ(filled.part.inners[4].cores, 1u);
  EXPECT_EQ(Decode(list("inners", "{}", 6), &filled, 0).code, Code::kTooLarge);
}

// Fixes the wording for each kind of failure. The top has no path and is named in words, and a
// list that is too large gives the start of the element that did not fit: in {"counts":[1]} the
// bracket is byte 10 and the element 11.
TEST_P(JsonDecodeTest, StatusText) {
  Whole w;
  EXPECT_EQ(Decode("{,", &w).ToString(), "syntax error at byte 1");
  EXPECT_EQ(Decode(R"({"inner":{"cores":-1}})", &w).ToString(), "type mismatch at inner.cores");
  EXPECT_EQ(Decode("[]", &w).ToString(), "type mismatch at the top");
  EXPECT_EQ(Decode(R"({"counts":[1]})", &w, 0).ToString(), "lists too large at byte 11");
}

// The shortcuts must leave the record and every field of the status as the plain rules do,
// whatever the bound on the lists: on an empty record and on a filled one, which a decode stopped
// by the bound keeps in part.
TEST(JsonDecodePathsTest, ShortcutsAgreeWithThePlainRules) {
  // Forty texts, more than the 32 that one gathering holds, so the bounds below also fall inside
  // and after a second gathering.
  std::string many_texts = "[";
  for (int i = 0; i < 40; ++i) many_texts += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\"";
  many_texts += "]";
  static const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"table order", R"({"ID":"i","name":"n","key":"k","id":"l","count":4,"offset":-4})"},
      {"out of order", R"({"offset":-4,"name":"n","ID":"i","flag":true,"count":4})"},
      {"folded and escaped names",
       R"({"NAME":"n","na\u006de":"m","Count":2,"ſ":1,"\u212aey":"k"})"},
      {"unknown members between", R"({"name":"n","x":[1,{"y":2}],"key":"k","z":null,"id":"l"})"},
      {"repeated members", R"({"name":"a","name":"b","count":1,"count":2})"},
      {"lists of texts", R"({"texts":["a","b\n","c",1,"d"],"grid":[["x","y"],[],["z","\u0041"]]})"},
      {"many texts", "{\"texts\":" + many_texts + ",\"grid\":[[],[]," + many_texts + "]}"},
      {"lists of every kind", R"({"counts":[1,2,3],"offsets":[-1,2],"flags":[true,false,true],)"
                              R"("inners":[{"model":"m","cores":3},{"on":true},{}]})"},
      {"numbers at their edges",
       R"({"count":4294967295,"offset":-2147483648,"inner":{"cores":4294967296,"delta":2147483648}})"},
      {"plain and other numbers",
       R"({"count":0,"offset":-0,"counts":[1.0,1e2,-1,012,99999999999]})"},
      {"mismatches", R"({"name":1,"count":"x","flag":0,"texts":{},"inners":[1,{"cores":-1}]})"},
      {"white space", " {\n  \"name\" : \"n\" ,\n  \"texts\" : [ \"a\" , \"b\" ]\n} "},
      {"null everywhere", R"({"name":null,"count":null,"texts":null,"inner":null,"grid":[null]})"},
      {"syntax error late", R"({"name":"n","texts":["a","b",]})"},
      {"syntax error in a name", R"({"name":"n","ke)"},
      {"not an object", R"(["name"])"},
  };
  for (const auto& c : kCases) {
    for (const bool filled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (filled ? ", filled" : ", empty"));
      Whole unbounded = filled ? Filled() : Whole{};
      // Run without a practical bound to learn how many list bytes the text needs in full. That
      // number sets how far the loop below has to go.
      const DecodeStatus full = Decode(c.text, &unbounded, UINT64_MAX);
      // Tries every bound from nothing allowed to one byte more than needed, so the decode is
      // stopped at each possible place and also allowed to finish.
      for (uint64_t bound = 0; bound <= full.list_bytes + 1; ++bound) {
        Whole fast = filled ? Filled() : Whole{};
        // Copied before either decode runs, so both start from the same record.
        Whole plain = fast;
        internal::SetDecodeFastPathsForTesting(false);
        const DecodeStatus plain_status = Decode(c.text, &plain, bound);
        // Turned back on before the assertions, which leave the test at once when they fail; later
        // tests then still find the shortcuts on.
        internal::SetDecodeFastPathsForTesting(true);
        const DecodeStatus fast_status = Decode(c.text, &fast, bound);
        ASSERT_EQ(fast_status, plain_status)
            << "bound " << bound << ": " << fast_status.ToString() << " vs "
            << plain_status.ToString() << ", list bytes " << fast_status.list_bytes << " vs "
            << plain_status.list_bytes;
        // Needed beside the status: a filled record stopped by the bound keeps some of the new
        // values, and both ways must keep the same ones.
        ASSERT_EQ(fast, plain) << "bound " << bound << ": " << Encode(fast) << "\nvs "
                               << Encode(plain);
      }
    }
  }
}

// Not every empty value is left out. The empty record still writes ID, the lists of numbers,
// booleans and records, and the inner record with all its members; the other texts and numbers,
// the flag, the texts and the grid are dropped. Members come in table order.
TEST(JsonEncodeTest, WritesTableOrderAndOmitsEmpty) {
  static const struct {
    const char* name;
    std::function<void(Whole&)> fill;
    const char* want;
  } kCases[] = {
      {"empty record", [](Whole&) {},
       R"({"ID":"","counts":[],"offsets":[],"flags":[],"inners":[],)"
       R"("inner":{"model":"","cores":0,"delta":0,"on":false}})"},
      {"filled record", [](Whole& w) { w = Filled(); },
       R"({"ID":"id0","name":"name0","key":"key0","id":"lower0","count":7,"offset":-7,)"
       R"("flag":true,"texts":["t0","t1","t2"],"counts":[1,2],"offsets":[-1,-2],)"
       R"("flags":[true,false],"inners":[{"model":"m0","cores":1,"delta":-1,"on":true},)"
       R"({"model":"m1","cores":2,"delta":-2,"on":false}],"grid":[["a","b"],["c"]],)"
       R"("inner":{"model":"im","cores":5,"delta":-5,"on":true}})"},
      {"text escapes", [](Whole& w) { w.id = "a\"\\\n\x01\xFF"; },
       R"({"ID":"a\"\\\n\u0001)"
       "\xEF\xBF\xBD"
       R"(","counts":[],"offsets":[],"flags":[],)"
       R"("inners":[],"inner":{"model":"","cores":0,"delta":0,"on":false}})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Whole w;
    c.fill(w);
    const std::string text = Encode(w);
    EXPECT_EQ(text, c.want);
    Whole back;
    EXPECT_TRUE(Decode(text, &back).ok());
    // The byte FF is written as U+FFFD, so that record cannot come back equal. The name is wrapped
    // in a std::string because comparing two C strings with != compares addresses.
    if (std::string(c.name) != "text escapes") {
      EXPECT_EQ(back, w);
    }
  }
}

// Every C0 control must come out escaped (JSON requires it) and so must every C1 control in its
// UTF-8 form, which a terminal would obey; a reader gets the same bytes back.
TEST(JsonEncodeTest, QuoteEscapesEveryControl) {
  // Runs over all 32 control bytes, including NUL, which is why the text is built with a counted
  // one-character string.
  for (int c = 0; c < 0x20; ++c) {
    SCOPED_TRACE("byte " + std::to_string(c));
    const std::string text = "a" + std::string(1, static_cast<char>(c)) + "b";
    const std::string quoted = Quote(text);
    // Where char is signed, a byte of 0x80 or more would be negative and fail the comparison
    // without the cast.
    for (const char q : quoted) EXPECT_GE(static_cast<unsigned char>(q), 0x20) << quoted;
    EXPECT_EQ(Parse(quoted).String(), text);
  }
  // The C1 controls U+0080 to U+009F are C2 80 to C2 9F in UTF-8. The cases take both ends and the
  // first character past them, C2 A0, which must stay as it is. A lone C2 starts a sequence that
  // never ends, so it is replaced and not escaped.
  static const struct {
    const char* name;
    const char* in;
    const char* want;
  } kCases[] = {
      {"first C1", "\xc2\x80", R"("\u0080")"},
      {"CSI",
       "x\xc2\x9b"
       "2J",
       R"("x\u009b2J")"},
      {"last C1", "\xc2\x9f", R"("\u009f")"},
      {"no-break space stays", "\xc2\xa0", "\"\xc2\xa0\""},
      {"C1 among other UTF-8", "\xc3\xa9\xc2\x85\xe2\x82\xac", "\"\xc3\xa9\\u0085\xe2\x82\xac\""},
      {"a lone 0xC2 is repaired, not escaped", "\xc2", "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(JsonEncodeTest, QuoteAndIndent) {
  // DEL, 0x7F, is neither a C0 nor a C1 control and passes through unescaped.
  EXPECT_EQ(Quote("a\tb\"c\x7f\xC3\xA9"), "\"a\\tb\\\"c\x7f\xC3\xA9\"");
  // The length is given because a string built from the literal alone would end at the NUL and be
  // empty.
  EXPECT_EQ(Quote(std::string("\0", 1)), R"("\u0000")");
  // Indent drops the white space between tokens and sets its own, but leaves the inside of strings
  // alone: the comma in "x, y" and the brackets after an escaped quote must not break a line.
  // Empty containers stay on one line.
  static const struct {
    const char* name;
    const char* in;
    const char* want;
  } kCases[] = {
      {"scalar", " 1 ", "1"},
      {"empty containers", R"({"a": { }, "b":[ ]})", "{\n  \"a\": {},\n  \"b\": []\n}"},
      {"nested", R"({"a":[1,{"b":"x, y"}]})",
       "{\n  \"a\": [\n    1,\n    {\n      \"b\": \"x, y\"\n    }\n  ]\n}"},
      {"string with brackets and escaped quote", R"(["{\"[" ])", "[\n  \"{\\\"[\"\n]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Indent(c.in), c.want);
  }
  // The second argument is the number of spaces per level; the cases above show that it is 2 when
  // left out.
  EXPECT_EQ(Indent(R"({"a":1})", 4), "{\n    \"a\": 1\n}");
}

}  // namespace
}  // namespace plek::json
