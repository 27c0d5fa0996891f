/*
 * Finds where JSON values end in raw text, either strictly or leniently. On the strict side one
 * class does the work: its Value drives the string, number, literal and name scans, and the first
 * fault records an offset and comes back as nullptr, which the callers pass straight up. The free
 * strict functions each build a fresh instance and copy that offset out only on failure. The
 * lenient scanners at the end keep no state and look for an extent alone, so they can accept text
 * that the strict side rejects.
 */
#include "json/scanner.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/hex.h"
#include "json/block_width.h"
#include "json/container_skip.h"

namespace plek::json::internal {

const char* SkipSpaceBlocks(const char* p, const char* end) {
#if defined(__SSE2__)
  // A pretty-printed text has a line break and an indent before each member and element: a block
  // at a time finds their end without a branch per byte.
  if (BlockWidthInUse() != BlockWidth::kScalar) {
    // The load reads a full 16 bytes, so a shorter tail is left to the byte loop below.
    while (end - p >= 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')),
                                                      _mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))),
                                         _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r')),
                                                      _mm_cmpeq_epi8(b, _mm_set1_epi8('\t'))));
      // The mask has one bit per white space byte; inverting it also sets the upper bits of the
      // word, which must be cleared or a block of pure white space would look like a stop. With a
      // line break and two spaces before a quote, bits 0 to 2 drop out and the lowest set bit is
      // 3, giving p + 3.
      const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFu;
      if (other != 0) return p + __builtin_ctz(other);
      p += 16;
    }
  }
#endif
  while (p < end && IsJsonSpace(*p)) ++p;
  return p;
}

namespace {

// Strict scanning. Each returns the end of what it scanned, or nullptr with `*err` set.
class Strict {
 public:
  Strict(const char* begin, const char* end) : begin_(begin), end_(end) {}

  // `p` at the opening quote.
  const char* String(const char* p) {
    // Steps past the opening quote, which the stop search would otherwise take for the closing
    // one.
    ++p;
    for (;;) {
      p = FindStringStop<StringStop::kControl>(p, end_);
      if (p == end_) return Fail(p);
      const char c = *p;
      if (c == '"') return p + 1;
      if (c != '\\') return Fail(p);  // control character
      // A backslash as the last byte has no p[1] to read; the fault is then the end of the text.
      if (end_ - p < 2) return Fail(end_);
      switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          p += 2;
          break;
        case 'u':
          for (int i = 2; i < 6; ++i) {
            if (p + i >= end_) return Fail(end_);
            if (!IsHexDigit(p[i])) return Fail(p + i);
          }
          p += 6;
          break;
        default:
          return Fail(p + 1);
      }
    }
  }

  // Reads *p at once, so `p` must be below the end.
  const char* Number(const char* p) {
    if (*p == '-') ++p;
    if (p == end_) return Fail(p);
    // A leading zero stands alone: for 012 the scan ends after the 0, and ValidateText then fails
    // at offset 1.
    if (*p == '0') {
      ++p;
    } else if (IsAsciiDigit(*p)) {
      while (p < end_ && IsAsciiDigit(*p)) ++p;
    } else {
      return Fail(p);
    }
    if (p < end_ && *p == '.') {
      ++p;
      if (p == end_ || !IsAsciiDigit(*p)) return Fail(p);
      while (p < end_ && IsAsciiDigit(*p)) ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || !IsAsciiDigit(*p)) return Fail(p);
      while (p < end_ && IsAsciiDigit(*p)) ++p;
    }
    return p;
  }

  const char* Literal(const char* p, std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i) {
      if (p + i >= end_ || p[i] != word[i]) return Fail(p + i);
    }
    return p + word.size();
  }

  // One value starting at `p` (white space already skipped); iterative, so nesting depth is
  // bounded by memory only.
  const char* Value(const char* p) {
    // For {"a":[1,2]} the stack grows to "{[", the comma leads back to the outer loop for the 2,
    // and the two closing brackets empty it, so the result is offset 11.
    std::string stack;  // '{' or '[' per open container
    for (;;) {
      // Expecting a value.
      if (p == end_) return Fail(p);
      switch (*p) {
        case '{':
          p = SkipSpace(p + 1, end_);
          // An empty container is closed here, before anything is pushed. A closing bracket after
          // a comma therefore never passes: [1,] fails at offset 3.
          if (p < end_ && *p == '}') {
            ++p;
            break;
          }
          stack.push_back('{');
          p = Name(p);
          if (p == nullptr) return nullptr;
          // `continue` goes on to the member's value, while a `break` out of the switch means that
          // a value is complete.
          continue;
        case '[':
          p = SkipSpace(p + 1, end_);
          if (p < end_ && *p == ']') {
            ++p;
            break;
          }
          stack.push_back('[');
          continue;
        case '"':
          p = String(p);
          break;
        case 't':
          p = Literal(p, "true");
          break;
        case 'f':
          p = Literal(p, "false");
          break;
        case 'n':
          p = Literal(p, "null");
          break;
        default:
          if (*p == '-' || IsAsciiDigit(*p)) {
            p = Number(p);
          } else {
            return Fail(p);
          }
          break;
      }
      if (p == nullptr) return nullptr;
      // After a value: close containers until one continues.
      for (;;) {
        // Tested before white space is skipped, so the end returned lies directly after the
        // outermost value.
        if (stack.empty()) return p;
        p = SkipSpace(p, end_);
        if (p == end_) return Fail(p);
        const char open = stack.back();
        if (*p == ',') {
          p = SkipSpace(p + 1, end_);
          if (open == '{') {
            p = Name(p);
            if (p == nullptr) return nullptr;
          }
          // Leaves only the inner loop; the outer one then expects a value and also catches a text
          // that ends after the comma.
          break;
        }
        // The bracket must match the innermost open container: [1} fails at offset 2.
        if ((open == '{' && *p == '}') || (open == '[' && *p == ']')) {
          stack.pop_back();
          ++p;
          continue;
        }
        return Fail(p);
      }
    }
  }

  size_t error_at() const { return error_at_; }

 private:
  // A member name and its colon; returns the start of the member's value.
  const char* Name(const char* p) {
    if (p == end_ || *p != '"') return Fail(p);
    p = String(p);
    if (p == nullptr) return nullptr;
    p = SkipSpace(p, end_);
    if (p == end_ || *p != ':') return Fail(p);
    // May return the end of the text, which Value checks before it reads.
    return SkipSpace(p + 1, end_);
  }

  // Offsets count from `begin_`, not from where the scan started; a text cut short gives its full
  // size.
  const char* Fail(const char* at) {
    error_at_ = static_cast<size_t>(at - begin_);
    return nullptr;
  }

  const char* begin_;
  const char* end_;
  size_t error_at_ = 0;
};

}  // namespace

bool ValidateText(std::string_view text, size_t* error_at) {
  const char* end = text.data() + text.size();
  Strict strict(text.data(), end);
  const char* p = strict.Value(SkipSpace(text.data(), end));
  if (p == nullptr) {
    *error_at = strict.error_at();
    return false;
  }
  p = SkipSpace(p, end);
  // Anything left after the trailing white space is a fault: "1 x" fails at offset 2.
  if (p != end) {
    *error_at = static_cast<size_t>(p - text.data());
    return false;
  }
  return true;
}

// Trailing white space is not counted: " 12 ," gives a `*value_end` of 3. Each output is written
// only in its own outcome.
bool ValidatePrefix(std::string_view text, size_t* value_end, size_t* error_at) {
  const char* end = text.data() + text.size();
  Strict strict(text.data(), end);
  const char* p = strict.Value(SkipSpace(text.data(), end));
  if (p == nullptr) {
    *error_at = strict.error_at();
    return false;
  }
  *value_end = static_cast<size_t>(p - text.data());
  return true;
}

const char* StrictStringEnd(const char* begin, const char* p, const char* end, size_t* error_at) {
  Strict strict(begin, end);
  const char* q = strict.String(p);
  if (q == nullptr) *error_at = strict.error_at();
  return q;
}

const char* StrictNumberEnd(const char* begin, const char* p, const char* end, size_t* error_at) {
  Strict strict(begin, end);
  const char* q = strict.Number(p);
  if (q == nullptr) *error_at = strict.error_at();
  return q;
}

const char* StrictLiteralEnd(const char* begin, const char* p, const char* end,
                             std::string_view word, size_t* error_at) {
  Strict strict(begin, end);
  const char* q = strict.Literal(p, word);
  if (q == nullptr) *error_at = strict.error_at();
  return q;
}

// Leading white space is not skipped here, so a space at `p` fails; callers skip it first.
const char* StrictValueEnd(const char* begin, const char* p, const char* end, size_t* error_at) {
  Strict strict(begin, end);
  const char* q = strict.Value(p);
  if (q == nullptr) *error_at = strict.error_at();
  return q;
}

// `p` must be below `end`, or the length given to memchr would wrap round.
const char* ScanStringEnd(const char* p, const char* end) {
  ++p;
  for (;;) {
    // memchr is far faster than a byte loop on long strings; escapes are rare.
    const void* q = std::memchr(p, '"', static_cast<size_t>(end - p));
    if (q == nullptr) return nullptr;
    const char* quote = static_cast<const char*>(q);
    // The quote is escaped when an odd run of backslashes precedes it.
    const char* b = quote;
    while (b > p && b[-1] == '\\') --b;
    // In a\" one backslash precedes the quote, so the search goes on; in a\\" there are two, which
    // escape each other, and the string ends. Restarting after an escaped quote loses no
    // backslash, as a run cannot reach across a quote.
    if (((quote - b) & 1) == 0) return quote + 1;
    p = quote + 1;
  }
}

const char* ScanValueEnd(const char* p, const char* end) {
  if (p >= end) return nullptr;
  const char c = *p;
  if (c == '"') return ScanStringEnd(p, end);
  if (c == '{' || c == '[') return SkipContainer(p, end);
  // The length is tested first to keep memcmp in range. What follows the word is not looked at, so
  // truex ends after the e.
  if (c == 't') return end - p >= 4 && std::memcmp(p, "true", 4) == 0 ? p + 4 : nullptr;
  if (c == 'f') return end - p >= 5 && std::memcmp(p, "false", 5) == 0 ? p + 5 : nullptr;
  if (c == 'n') return end - p >= 4 && std::memcmp(p, "null", 4) == 0 ? p + 4 : nullptr;
  // Takes a run of number bytes without checking their grammar: a lone minus sign gets an extent
  // of one byte here, where the strict scan fails.
  if (c == '-' || IsAsciiDigit(c)) {
    ++p;
    while (p < end && IsJsonNumberByte(*p)) ++p;
    return p;
  }
  return nullptr;
}

}  // namespace plek::json::internal
