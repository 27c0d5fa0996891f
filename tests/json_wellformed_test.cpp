// The strict validator against an independent oracle on generated and mutated texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "base/utf8.h"
#include "json/decode.h"
#include "json/decode_inl.h"
#include "json/scanner.h"
#include "support/json_test_record.h"

namespace plek::json {
namespace {

// Produces JSON texts from a seeded random engine. Document builds a well-formed text out of the
// other producers, and Mutate then damages it, so a test can draw both kinds from one generator.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Gives a number from 0 to n - 1. n must not be zero, since it is the divisor.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  std::string Space() {
    // The last ones are a pretty-printed indent and runs longer than one 16-byte block.
    static const char* const kSpaces[] = {"",
                                          "",
                                          "",
                                          " ",
                                          "\n",
                                          "\t",
                                          "\r\n  ",
                                          "\n        ",
                                          "\n   \t",
                                          " \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r",
                                          "\n                    "};
    // The 11 must stay equal to the number of entries above. The repeated empty strings make "no
    // space" come up three times in eleven.
    return kSpaces[Below(11)];
  }

  std::string Number() {
    std::string s;
    if (Below(3) == 0) s += '-';
    // JSON allows no digit after a leading zero, so '0' stands alone; otherwise a digit from 1 to
    // 9 is followed by up to four more.
    if (Below(4) == 0) {
      s += '0';
    } else {
      s += static_cast<char>('1' + Below(9));
      for (uint32_t i = Below(5); i > 0; --i) s += static_cast<char>('0' + Below(10));
    }
    if (Below(3) == 0) {
      s += '.';
      // The 1 + keeps at least one digit after the point, as the grammar demands.
      for (uint32_t i = 1 + Below(3); i > 0; --i) s += static_cast<char>('0' + Below(10));
    }
    if (Below(4) == 0) {
      s += "eE"[Below(2)];
      if (Below(2) == 0) s += "+-"[Below(2)];
      // One or two exponent digits keep an unedited number far below the limit of a double: the
      // largest is under 1e5 times 1e99.
      for (uint32_t i = 1 + Below(2); i > 0; --i) s += static_cast<char>('0' + Below(10));
    }
    return s;
  }

  std::string String() {
    // Each piece is complete in itself, a whole escape or a whole UTF-8 sequence, so they can be
    // joined in any order and the string stays well-formed.
    static const char* const kPieces[] = {
        "a",
        "Z",
        "name",
        " ",
        "\\\"",
        "\\\\",
        "\\/",
        "\\n",
        "\\t",
        "\\u00e9",
        "\\u20AC",
        "\\ud83d\\ude00",
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "{",
        "]",
        ":",
        ",",
    };
    std::string s = "\"";
    for (uint32_t i = Below(5); i > 0; --i) s += kPieces[Below(sizeof kPieces / sizeof *kPieces)];
    return s + "\"";
  }

  std::string Value(int depth) {
    // Past depth 3 only the six scalar cases can be drawn, which ends the recursion: containers
    // open at depths 0 to 3.
    switch (Below(depth > 3 ? 6 : 8)) {
      case 0:
        return Number();
      case 1:
        return String();
      case 2:
        return "true";
      case 3:
        return "false";
      case 4:
        return "null";
      case 5:
        return Number();
      case 6: {
        std::string s = "[" + Space();
        for (uint32_t i = Below(4); i > 0; --i) {
          s += Value(depth + 1) + Space();
          // i counts down to 1, so the last element gets no comma.
          if (i > 1) s += "," + Space();
        }
        return s + "]";
      }
      default: {
        std::string s = "{" + Space();
        for (uint32_t i = Below(4); i > 0; --i) {
          // Names are drawn independently, so an object may repeat one.
          s += String() + Space() + ":" + Space() + Value(depth + 1) + Space();
          if (i > 1) s += "," + Space();
        }
        return s + "}";
      }
    }
  }

  // The order in which the operands are evaluated is left to the compiler, so one seed can give
  // different texts on different compilers.
  std::string Document() { return Space() + Value(0) + Space(); }

  // One small random edit: the kinds of faults a broken producer or a cut transfer makes.
  void Mutate(std::string* s) {
    static const char* const kInserts[] = {"{",    "}", "[", "]", ",",        ":",   "\"", "\\",
                                           "u",    "0", "1", "9", "-",        "+",   ".",  "e",
                                           "E",    "t", "n", "f", " ",        "\t",  "\n", "\x01",
                                           "\x1f", "a", "/", "*", "\xC3\xA9", "\\u", "x"};
    // Size before the edit. The cases that pick an existing byte test it first, because Below(0)
    // would divide by zero.
    const uint32_t n = static_cast<uint32_t>(s->size());
    switch (Below(5)) {
      case 0:
        if (n > 0) s->erase(Below(n), 1);
        break;
      case 1:
        s->insert(n == 0 ? 0 : Below(n + 1), kInserts[Below(sizeof kInserts / sizeof *kInserts)]);
        break;
      case 2:
        // The new length is below n, so at least one byte goes.
        if (n > 0) s->resize(Below(n));
        break;
      case 3:
        if (n > 0) {
          // Only the first 27 inserts are drawn, each a single byte, so the replacement itself is
          // never part of a longer sequence. It may still hit the middle of one in the text;
          // ValidUtf8 then drops that text.
          const uint32_t at = Below(n);
          (*s)[at] = *kInserts[Below(27)];
        }
        break;
      default: {
        if (n > 1) {
          const uint32_t at = Below(n);
          // Repeats one to four bytes in place, fewer at the end of the text: "true" with at 1 and
          // length 2 becomes "trurue".
          s->insert(at, s->substr(at, 1 + Below(4)));
        }
        break;
      }
    }
  }

 private:
  std::mt19937 rng_;
};

bool ValidUtf8(const std::string& s) {
  // Steps from sequence to sequence; a length of 0 marks a bad one and must return, or the loop
  // would not advance.
  for (size_t i = 0; i < s.size();) {
    const size_t len = ValidUtf8SequenceLength(std::string_view(s).substr(i));
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Texts on which the oracle departs from RFC 8259 on purpose: it refuses unpaired surrogate
// escapes (we repair them) and numbers that overflow a double (well-formed all the same).
bool OracleBlindSpot(const std::string& s) {
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == '\\' && s[i + 1] == 'u' && (s[i + 2] == 'd' || s[i + 2] == 'D')) {
      const char c = s[i + 3];
      if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return true;
    }
  }
  size_t digits = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    digits = (s[i] >= '0' && s[i] <= '9') ? digits + 1 : 0;
    // Looks for an exponent of three or more digits. In "1e+100" the run is complete at i 5, j
    // starts at 3, steps back over '+' to 2, and finds 'e' just before it.
    if (digits >= 3 && i >= digits) {
      size_t j = i + 1 - digits;  // start of the run
      if (j > 0 && (s[j - 1] == '+' || s[j - 1] == '-')) --j;
      if (j > 0 && (s[j - 1] == 'e' || s[j - 1] == 'E')) return true;
    }
    if (digits >= 300) return true;
  }
  return s.find('\0') != std::string::npos;
}

TEST(JsonWellFormedTest, AgreesWithAnIndependentValidator) {
  Generator gen(20261220);
  size_t compared = 0;
  size_t accepted = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string text = gen.Document();
    for (uint32_t m = gen.Below(4); m > 0; --m) gen.Mutate(&text);
    // Skipped texts do not count as compared, which is why the totals are checked after the loop.
    if (!ValidUtf8(text) || OracleBlindSpot(text)) continue;
    ++compared;
    const bool oracle = nlohmann::json::accept(text);
    size_t error_at = 0;
    const bool ours = internal::ValidateText(text, &error_at);
    ASSERT_EQ(ours, oracle) << "case " << i << ": " << text;
    if (ours) ++accepted;
    if (!ours) {
      // The bound includes size itself, so an error may be reported at the very end of a text.
      EXPECT_LE(error_at, text.size()) << text;
    }
    // Decode takes the same verdict and applies nothing to a malformed text.
    testrecord::Whole w;
    w.id = "kept";
    const DecodeStatus status = Decode(text, &w);
    // Only kSyntax is tied to the verdict; a well-formed text may still get another code, for
    // example when it does not fit the record.
    ASSERT_EQ(status.code == DecodeStatus::Code::kSyntax, !ours) << text;
    if (!ours) {
      ASSERT_EQ(w.id, "kept");
    }
  }
  // Both verdicts must be well represented for the comparison to mean anything.
  EXPECT_GE(compared, 4000u);
  // With 4000 texts compared, at least 800 must fall on each side.
  EXPECT_GE(accepted, compared / 5);
  EXPECT_GE(compared - accepted, compared / 5);
  std::printf("compared %zu texts, %zu well-formed\n", compared, accepted);
}

}  // namespace
}  // namespace plek::json
