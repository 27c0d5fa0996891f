/*
 * Settles how a scalar field takes the value at the cursor, chosen by the value's first byte. A
 * null is consumed and leaves the field as it was; a value of the wrong kind is reported through
 * Mismatch and then skipped, so decoding can go on. False comes back only when a cursor call
 * returned false.
 */
#include "json/decode_rules.h"

#include <type_traits>

#include "base/ascii.h"

namespace plek::json::internal {

bool ApplyOther(Cursor& c, const PathStep* path, std::string* field) {
  const char ch = c.Peek();
  if (ch == '"') return c.ReadString(field);
  if (ch == 'n') return c.SkipLiteral("null");
  c.Mismatch(path, "a text", c.p);
  return c.SkipValue();
}

bool ApplyNotNumber(Cursor& c, const PathStep* path) {
  if (c.Peek() == 'n') return c.SkipLiteral("null");
  c.Mismatch(path, "a whole number", c.p);
  return c.SkipValue();
}

template <class I>
bool ApplyInteger(Cursor& c, const PathStep* path, I* field) {
  const char ch = c.Peek();
  if (ch != '-' && !IsAsciiDigit(ch)) return ApplyNotNumber(c, path);
  // Kept because ReadInteger moves the cursor, and a range mismatch is reported from where the
  // number starts.
  const char* value = c.p;
  constexpr bool kUnsigned = std::is_same_v<I, uint32_t>;
  // For a signed field the limit is the larger magnitude; a positive value is checked below.
  constexpr uint64_t kLimit = kUnsigned ? 0xFFFFFFFFull : 0x80000000ull;
  uint64_t v = 0;
  bool negative = false;
  bool fits = false;
  if (!c.ReadInteger(kLimit, &v, &negative, &fits)) return false;
  if constexpr (kUnsigned) {
    fits = fits && !negative;
    if (fits) *field = static_cast<uint32_t>(v);
  } else {
    // 2147483648 is within kLimit for either sign but exists in an int32_t only as -2147483648.
    // The negation runs in int64_t because that magnitude has no positive int32_t.
    fits = fits && (negative || v <= 0x7FFFFFFFull);
    if (fits) {
      *field = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    }
  }
  if (!fits) c.Mismatch(path, "a whole number in the field's range", value);
  return true;
}

// The header only declares this template, so an integer type used elsewhere needs its
// instantiation here.
template bool ApplyInteger(Cursor& c, const PathStep* path, uint32_t* field);
template bool ApplyInteger(Cursor& c, const PathStep* path, int32_t* field);

bool Apply(Cursor& c, const PathStep* path, int32_t* field) {
  return ApplyShortInteger(c, path, field);
}

bool Apply(Cursor& c, const PathStep* path, bool* field) {
  const char ch = c.Peek();
  if (ch == 't') {
    if (!c.SkipLiteral("true")) return false;
    *field = true;
    return true;
  }
  if (ch == 'f') {
    if (!c.SkipLiteral("false")) return false;
    *field = false;
    return true;
  }
  if (ch == 'n') return c.SkipLiteral("null");
  c.Mismatch(path, "true or false", c.p);
  return c.SkipValue();
}

}  // namespace plek::json::internal
