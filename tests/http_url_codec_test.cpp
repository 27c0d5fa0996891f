// URL codecs: query-component unescaping (the diagram text) and path-segment encoding (catalog
// ids).
#include "http/url_codec.h"
#include "support/status_matchers.h"

#include <string>

#include <gtest/gtest.h>

namespace plek::http {
namespace {

using plek::testing::IsOk;
using std::string_literals::operator""s;

// Decoding is a single pass: "%2541" becomes "%41" and not "A", and the plus that comes from "%2B"
// is not turned into a space afterwards.
TEST(QueryUnescape, DecodesPlusAndHexEscapes) {
  static const struct {
    const char* name;
    // Cases holding a NUL need the s suffix, because a conversion from a plain literal would end
    // at it.
    std::string in;
    std::string want;
  } kCases[] = {
      {"empty", "", ""},
      {"plain", "<mxGraphModel/>", "<mxGraphModel/>"},
      {"plus is space", "a+b++c", "a b  c"},
      {"upper hex", "%3C%2B%3E", "<+>"},
      {"lower hex", "%3c%2b%3e", "<+>"},
      {"mixed case digits", "%aF%Fa", "\xaf\xfa"},
      {"escaped plus stays plus", "%2B+", "+ "},
      {"escaped percent", "%2541", "%41"},
      {"nul byte", "a%00b", "a\0b"s},
      {"high bytes need not be utf8", "%FF%fe%80", "\xff\xfe\x80"},
      {"raw utf8 copied", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"raw control bytes copied", "a\nb\tc\r", "a\nb\tc\r"},
      {"escape at the very end", "x%41", "xA"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts with text in it so that the empty input shows the output being replaced.
    std::string out = "previous";
    const Status s = QueryUnescape(c.in, &out);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(out, c.want);
  }
}

TEST(QueryUnescape, BrokenEscapeFailsAndWritesNothing) {
  static const struct {
    const char* name;
    // The literal for the NUL case is split in two, as "\01" would be read as a single octal
    // escape.
    std::string in;
  } kCases[] = {
      {"lone percent", "%"},
      {"percent at end", "abc%"},
      {"one digit at end", "abc%4"},
      {"non hex first", "%G1"},
      {"non hex second", "%1g"},
      {"space after percent", "% 41"},
      {"double percent", "%%41"},
      {"good then bad", "%41%4"},
      {"plus after percent", "%+1"},
      {"nul after percent",
       "%\0"
       "1"s},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out = "previous";
    const Status s = QueryUnescape(c.in, &out);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.message().empty());
    // This matters most for "%41%4", where a valid "A" comes before the broken escape: even that
    // part must not reach the output.
    EXPECT_EQ(out, "previous");
  }
}

// Letters, digits and the marks - . _ ~ stay, and other bytes become % with two upper-case digits.
// Since the slash is encoded, "../x" turns into "..%2Fx" and remains one segment.
TEST(EscapePathSegment, KeepsUnreservedAndEncodesTheRest) {
  static const struct {
    const char* name;
    std::string in;
    std::string want;
  } kCases[] = {
      {"empty", "", ""},
      {"catalog id", "5099803df3f4948bd2f98391", "5099803df3f4948bd2f98391"},
      {"unreserved marks", "Az09-._~", "Az09-._~"},
      {"slash", "a/b", "a%2Fb"},
      {"dot segments stay inside", "../x", "..%2Fx"},
      {"question mark", "a?b=1", "a%3Fb%3D1"},
      {"space", "a b", "a%20b"},
      {"plus", "a+b", "a%2Bb"},
      {"percent", "100%", "100%25"},
      {"hash", "#frag", "%23frag"},
      {"sub delims", "!$&'()*,;:@", "%21%24%26%27%28%29%2A%2C%3B%3A%40"},
      {"non ascii is upper hex", "caf\xc3\xa9", "caf%C3%A9"},
      {"control and high bytes", "\x01\x7f\xff", "%01%7F%FF"},
      {"nul byte", "a\0b"s, "a%00b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The percent sign is encoded as well, "100%" giving "100%25", so text that is already escaped
    // would be escaped a second time. Callers have to pass the raw id.
    EXPECT_EQ(EscapePathSegment(c.in), c.want);
  }
}

}  // namespace
}  // namespace plek::http
