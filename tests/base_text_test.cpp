/*
 * Checks the byte-level text helpers: ASCII case folding and comparison, trimming, hex output and
 * digit values, and decimal parsing with an upper bound. Each test runs a table of inputs and
 * expected results through one or more functions, so that related functions are held to the same
 * rows. The rows concentrate on borders: bytes next to the letter and digit ranges, bytes above
 * 0x7F, empty input and values around the bound.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/hex.h"

namespace plek {
namespace {

TEST(AsciiTest, LowerFoldsOnlyAsciiLetters) {
  static const struct {
    const char* name;
    // std::string and not a C string, because one row holds a NUL that would cut a C string short.
    std::string in;
    std::string want;
  } kCases[] = {
      {"letters", "Set-Cookie", "set-cookie"},
      {"bytes beside the letter range stay", "@AZ[`az{", "@az[`az{"},
      {"bytes above 0x7F stay", "\xC3\x89T\xC3\xA9", "\xC3\x89t\xC3\xA9"},
      {"NUL and digits stay",
       std::string("A\0"
                   "9",
                   3),
       std::string("a\0"
                   "9",
                   3)},
      {"empty", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AsciiLower(c.in), c.want);
  }
}

TEST(AsciiTest, CaseInsensitiveCompare) {
  static const struct {
    const char* a;
    const char* b;
    bool equal;
    // Only this direction is checked for the prefix: "expires" starts with "expire", but the row
    // with the two swapped expects false.
    bool starts;  // a starts with b
  } kCases[] = {
      {"Content-Length", "content-length", true, true},
      {"MAX-AGE", "max-age", true, true},
      {"max-age", "max-agf", false, false},
      {"expires", "expire", false, true},
      {"expire", "expires", false, false},
      {"", "", true, true},
      {"x", "", false, true},
      // Only ASCII folds: upper-case E-acute (C3 89) is not lower-case e-acute (C3 A9).
      {"\xC3\x89", "\xC3\xA9", false, false},
      // '@' and '`' sit beside the letters; a fold by bit 0x20 would take them for each other.
      {"@", "`", false, false},
      {"[", "{", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.a, c.b), c.equal);
    // Equality must not depend on the order of the arguments, so each row is run both ways.
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.b, c.a), c.equal);
    EXPECT_EQ(StartsWithIgnoreAsciiCase(c.a, c.b), c.starts);
  }
}

TEST(AsciiTest, TrimBothEndsWithTheChosenSet) {
  static const struct {
    const char* name;
    const char* in;
    // Chooses between the one-argument call, which strips CR, LF, VT and FF too, and the narrower
    // set. For " \tvalue\r\n" the narrow set stops at the final LF and leaves both line-end bytes.
    bool space_and_tab_only;
    const char* want;
  } kCases[] = {
      {"every white space by default", " \t\r\n\v\fa b\f\v\n\r\t ", false, "a b"},
      {"inner white space stays", "a \t b", false, "a \t b"},
      {"all white space", " \r\n ", false, ""},
      {"empty", "", false, ""},
      {"nothing to trim", "abc", false, "abc"},
      {"space and tab leave CR and LF", " \tvalue\r\n", true, "value\r\n"},
      {"space and tab from both ends", "\t v \t", true, "v"},
      {"one byte", "x", true, "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.space_and_tab_only ? Trim(c.in, kSpaceAndTab) : Trim(c.in), c.want);
  }
}

TEST(AsciiTest, TrimOneEnd) {
  static const struct {
    const char* name;
    const char* in;
    // Trimming stops at the first byte outside this set, even if bytes of the set follow: " \rv\r
    // " with space and tab loses one space at the trimmed end and keeps the CR behind it.
    const char* set;
    const char* want_left;
    const char* want_right;
  } kCases[] = {
      {"each end keeps the other", " \tv \r\n", " \t\r\n", "v \r\n", " \tv"},
      {"a byte outside the set stops", " \rv\r ", " \t", "\rv\r ", " \rv\r"},
      {"all in the set", " \t \t", " \t", "", ""},
      {"empty", "", " \t", "", ""},
      {"empty set trims nothing", " v ", "", " v ", " v "},
      {"nothing to trim", "v", " \t", "v", "v"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimLeft(c.in, c.set), c.want_left);
    EXPECT_EQ(TrimRight(c.in, c.set), c.want_right);
  }
}

TEST(DigitTest, AppendHexByte) {
  static const struct {
    unsigned char byte;
    const char* lower;
    const char* upper;
  } kCases[] = {
      {0x00, "00", "00"}, {0x09, "09", "09"}, {0x0A, "0a", "0A"}, {0x1F, "1f", "1F"},
      {0x7F, "7f", "7F"}, {0x80, "80", "80"}, {0xA5, "a5", "A5"}, {0xFF, "ff", "FF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("byte ") + std::to_string(c.byte));
    // The text starts with a percent sign to show that the digits are appended and what was there
    // is kept.
    std::string lower = "%";
    AppendHexByte(c.byte, &lower);
    EXPECT_EQ(lower, std::string("%") + c.lower);
    std::string upper;
    AppendHexByte(c.byte, &upper, HexCase::kUpper);
    EXPECT_EQ(upper, c.upper);
    // The digits read back as the byte.
    EXPECT_EQ(HexDigitValue(lower[1]) * 16 + HexDigitValue(lower[2]), c.byte);
  }
}

TEST(DigitTest, DecimalAndHexValues) {
  static const struct {
    char c;
    // -1 marks a byte that is no digit, since 0 is a real value. The rows take the neighbours of
    // each range, such as '/' and ':' around '0' to '9', and '\xB0', which is '0' with the top bit
    // set.
    int decimal;
    int hex;
  } kCases[] = {
      {'0', 0, 0},   {'9', 9, 9},   {'/', -1, -1}, {':', -1, -1},  {'a', -1, 10},
      {'f', -1, 15}, {'F', -1, 15}, {'A', -1, 10}, {'g', -1, -1},  {'G', -1, -1},
      {'@', -1, -1}, {'`', -1, -1}, {' ', -1, -1}, {'\0', -1, -1}, {'\xB0', -1, -1},
  };
  for (const auto& c : kCases) {
    // Through unsigned char the trace shows 176 for '\xB0'; where char is signed it would
    // otherwise show -80.
    SCOPED_TRACE(std::string("byte ") + std::to_string(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(DecimalDigitValue(c.c), c.decimal);
    // The predicates get no column of their own: a byte is a digit exactly when its value is not
    // negative, so the two functions cannot drift apart.
    EXPECT_EQ(IsAsciiDigit(c.c), c.decimal >= 0);
    EXPECT_EQ(HexDigitValue(c.c), c.hex);
    EXPECT_EQ(IsHexDigit(c.c), c.hex >= 0);
  }
}

TEST(DigitTest, ParseDecimal) {
  constexpr std::optional<std::uint64_t> kNone;
  static const struct {
    const char* name;
    const char* text;
    // The bound is inclusive: with 1000, "1000" is accepted by both parsers, while "1001" gives
    // nothing from the strict one and 1000 from the saturating one.
    std::uint64_t max;
    std::optional<std::uint64_t> strict;
    // Saturating forgives only size, not form. Empty text, signs and spaces still fail, and so
    // does the 'x' behind twenty nines, so the parser has to read on to the end after the value
    // has overflowed.
    std::optional<std::uint64_t> saturating;
  } kCases[] = {
      {"zero", "0", UINT64_MAX, 0, 0},
      {"leading zeros", "000120", UINT64_MAX, 120, 120},
      {"largest value", "18446744073709551615", UINT64_MAX, UINT64_MAX, UINT64_MAX},
      {"one past the largest", "18446744073709551616", UINT64_MAX, kNone, UINT64_MAX},
      {"thirty digits", "123456789012345678901234567890", UINT64_MAX, kNone, UINT64_MAX},
      {"at a lower bound", "1000", 1000, 1000, 1000},
      {"past a lower bound", "1001", 1000, kNone, 1000},
      {"past a lower bound by a digit", "10000", 1000, kNone, 1000},
      {"empty", "", UINT64_MAX, kNone, kNone},
      {"sign", "+1", UINT64_MAX, kNone, kNone},
      {"minus", "-1", UINT64_MAX, kNone, kNone},
      {"space", " 1", UINT64_MAX, kNone, kNone},
      {"trailing byte", "12a", UINT64_MAX, kNone, kNone},
      {"byte after an overflow still fails", "99999999999999999999x", UINT64_MAX, kNone, kNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseDecimal(c.text, c.max), c.strict);
    EXPECT_EQ(ParseDecimalSaturating(c.text, c.max), c.saturating);
  }
}

}  // namespace
}  // namespace plek
