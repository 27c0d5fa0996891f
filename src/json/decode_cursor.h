// The decoder's cursor: the position in the text being decoded, the readers of its tokens that
// check the text as they go, and the report under construction; also how a member name answers
// to a field's (exactly, then by simple case folding). What the plain rules (decode_rules.h) and
// the shortcuts (decode_fast.h) both read with.
//
// A cursor belongs to one decode on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/decode.h"
#include "json/scanner.h"

namespace plek::json::internal {

// One step of the path to the value being applied, kept in the callers' frames so that a path
// costs nothing until a mismatch needs it. `name` empty means an array index.
struct PathStep {
  const PathStep* up;
  std::string_view name;
  size_t index;
};

// A cursor over the text being decoded, plus the report under construction. Every reading member
// returns false once the text has turned out malformed; the status then holds the syntax error and
// the caller unwinds at once.
struct Cursor {
  explicit Cursor(std::string_view text)
      : begin(text.data()), p(text.data()), end(text.data() + text.size()) {}

  [[gnu::always_inline]] void SkipWs() { p = SkipSpace(p, end); }
  // The byte at the cursor; '\0' at the end, which no value starts with.
  char Peek() const { return p < end ? *p : '\0'; }

  // Skips the value at the cursor, whatever it is, checking it.
  bool SkipValue();
  // Skips the literal at the cursor ("true", "false", "null").
  bool SkipLiteral(std::string_view word) {
    if (static_cast<size_t>(end - p) >= word.size() &&
        std::memcmp(p, word.data(), word.size()) == 0) {
      p += word.size();
      return true;
    }
    return FailLiteral(word);
  }
  // Takes the string at the cursor when it needs neither checking nor decoding (no escape, control
  // or non-ASCII byte), its content in `*text`; else leaves the cursor and returns false.
  bool TakePlainString(std::string_view* text) {
    if (p == end || *p != '"') return false;
    const char* stop = FindStringStop<StringStop::kAny>(p + 1, end);
    if (stop == end || *stop != '"') return false;
    *text = std::string_view(p + 1, static_cast<size_t>(stop - p - 1));
    p = stop + 1;
    return true;
  }
  // Replaces `*out` with the decoded string at the cursor.
  bool ReadString(std::string* out) {
    const char* stop = FindStringStop<StringStop::kAny>(p + 1, end);
    if (stop == end || *stop != '"') return ReadEscapedString(out);
    // Nothing to check or decode: the common case. Assigning keeps the library's spare capacity,
    // which an overlay's longer text then fits.
    out->assign(p + 1, static_cast<size_t>(stop - p - 1));
    p = stop + 1;
    return true;
  }
  // Reads a member name and its ':' and leaves the cursor on the value. The view points into the
  // text, or into `*scratch` when the name holds escapes.
  bool ReadName(std::string* scratch, std::string_view* name) {
    if (p == end || *p != '"') return Fail(p);
    const char* stop = FindStringStop<StringStop::kAny>(p + 1, end);
    if (stop == end || *stop != '"') return ReadEscapedName(scratch, name);
    *name = std::string_view(p + 1, static_cast<size_t>(stop - p - 1));
    p = stop + 1;
    return AfterName();
  }
  // The ':' after a name, and the white space around it.
  [[gnu::always_inline]] bool AfterName() {
    if (p == end || *p != ':') {
      SkipWs();
      if (p == end || *p != ':') return Fail(p);
    }
    ++p;
    SkipWs();
    return true;
  }
  // The usual number, a plain integer of up to nine digits with its sign, which fits any integer
  // field's magnitude: its magnitude and sign, the cursor past it. Else false, the cursor left.
  [[gnu::always_inline]] bool ReadShortInteger(uint32_t* magnitude, bool* negative) {
    const char* q = p;
    *negative = q != end && *q == '-';
    if (*negative) ++q;
    const char* digits = q;
    const char* stop = end - q > 9 ? q + 9 : end;
    uint32_t v = 0;
    while (q < stop && static_cast<unsigned char>(*q - '0') < 10) {
      v = v * 10 + static_cast<uint32_t>(*q++ - '0');
    }
    const auto n = q - digits;
    if (n == 0 || (n > 1 && *digits == '0') ||
        (q != end &&
         (static_cast<unsigned char>(*q - '0') < 10 || *q == '.' || (*q | 0x20) == 'e'))) {
      return false;
    }
    p = q;
    *magnitude = v;
    return true;
  }
  // The magnitude of the number at the cursor (a '-' or a digit) and its sign; `*fits` when it is
  // an integer as written and its magnitude is at most `limit`.
  bool ReadInteger(uint64_t limit, uint64_t* magnitude, bool* negative, bool* fits) {
    uint32_t v = 0;
    if (ReadShortInteger(&v, negative)) {
      *magnitude = v;
      *fits = v <= limit;
      return true;
    }
    *negative = *p == '-';
    return ReadNumberSlow(limit, magnitude, fits);
  }
  bool ReadNumberSlow(uint64_t limit, uint64_t* magnitude, bool* fits);
  // After a member or element: a ',' (consumed, true in `*more`) or `close` (consumed).
  [[gnu::always_inline]] bool NextOrClose(char close, bool* more) {
    if (p == end || (*p != ',' && *p != close)) SkipWs();
    if (p != end && *p == ',') {
      ++p;
      SkipWs();
      *more = true;
      return true;
    }
    // A bracket of the other kind is as wrong as any other byte.
    if (p == end || *p != close) return Fail(p);
    ++p;
    *more = false;
    return true;
  }

  // Takes `bytes` of a new list element from the budget; past it records kTooLarge and returns
  // false, so the decode unwinds as for a syntax error.
  [[gnu::always_inline]] bool Charge(uint64_t bytes) {
    if (bytes <= list_budget) {
      list_budget -= bytes;
      return true;
    }
    return TooLarge();
  }

  // Records a mismatch at `path` of the value at `at`, whose field takes `expected`, unless an
  // earlier one was recorded.
  void Mismatch(const PathStep* path, const char* expected, const char* at);
  // Records the syntax error at `at` and returns false.
  bool Fail(const char* at);
  // The same, with an offset a strict scanner reported.
  bool Fail(size_t offset);

  const char* begin;
  const char* p;
  const char* end;
  DecodeStatus status;
  // What list elements may still take.
  uint64_t list_budget = UINT64_MAX;

 private:
  bool TooLarge();
  // The slow halves of the readers above.
  bool FailLiteral(std::string_view word);
  bool ReadEscapedString(std::string* out);
  bool ReadEscapedName(std::string* scratch, std::string_view* name);
};

// A cursor whose type says whether the shortcuts of decode_fast.h are taken (`kFast`) or the plain
// rules alone; the record and list appliers take it and pass it on, the scalar ones the plain
// Cursor.
template <bool kFast>
struct DecodeCursor : Cursor {
  using Cursor::Cursor;
};

// Member name equality under simple case folding, for ASCII field names.
bool FoldEqualsSlow(std::string_view json_name, std::string_view field_name);
inline bool FoldEquals(std::string_view json_name, std::string_view field_name) {
  // Each letter of the field takes one to three bytes of the member name.
  if (json_name.size() < field_name.size() || json_name.size() > 3 * field_name.size()) {
    return false;
  }
  // Letters that fold together agree once bit 0x20 is set; only non-ASCII bytes need the slow
  // comparison to tell.
  const auto first = static_cast<unsigned char>(json_name[0]);
  if (first < 0x80 && (first | 0x20) != (static_cast<unsigned char>(field_name[0]) | 0x20)) {
    return false;
  }
  return FoldEqualsSlow(json_name, field_name);
}

// Whether `text` is one JSON value, white space around it allowed.
bool WellFormed(std::string_view text);

}  // namespace plek::json::internal
