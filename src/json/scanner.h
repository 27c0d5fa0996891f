// Byte-level scanning of JSON text shared by the decoder, the query result and the tree.
//
// Two families: the strict validator, which decides RFC 8259 well-formedness and nothing else,
// and the lenient extent scanners of the query, which find where a value ends without judging
// it and never read outside the given range. Pure functions; safe from any thread.
//
// The white-space skip and the string stop read 16-byte blocks where they can, unless the width of
// block_width.h is kScalar: then byte by byte, so tests and fuzzers cover both. The white-space
// skip reads the width out of line, once per run long enough for a block; the string stop once
// per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/block_width.h"
#include "json/json_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plek::json::internal {

using plek::json::IsJsonSpace;

// SkipSpaceRun where a 16-byte block fits. Out of line: inlined at every white-space skip, the
// block loop and its test switch made g++ inline less in the decoder's loops around them.
const char* SkipSpaceBlocks(const char* p, const char* end);

// The first byte at or after `p` that is no JSON white space, or `end`; `p` holds white space.
inline const char* SkipSpaceRun(const char* p, const char* end) {
#if defined(__SSE2__)
  if (end - p >= 16) return SkipSpaceBlocks(p, end);
#endif
  while (p < end && IsJsonSpace(*p)) ++p;
  return p;
}

// The first byte at or after `p` that is no JSON white space, or `end`.
[[gnu::always_inline]] inline const char* SkipSpace(const char* p, const char* end) {
  // Compact texts have no white space at all: one comparison tells. Others mostly have a single
  // space after a colon or a comma.
  if (p == end || static_cast<unsigned char>(*p) > ' ') return p;
  if (*p == ' ') {
    if (end - p >= 2 && static_cast<unsigned char>(p[1]) > ' ') return p + 1;
  } else if (*p == '\n' && end - p >= 9) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A line break and an indent of up to seven spaces: the first byte that is no space among the
    // next eight, in one word.
    uint64_t word;
    std::memcpy(&word, p + 1, sizeof word);
    const uint64_t other = word ^ 0x2020202020202020u;
    if (other != 0) {
      const char* q = p + 1 + (__builtin_ctzll(other) >> 3);
      if (static_cast<unsigned char>(*q) > ' ') return q;
    }
#endif
  }
  return SkipSpaceRun(p, end);
}

// The first byte at or after `p` that ends a run of plain string content, or `end`: a quote, a
// backslash, and a control character (`kControl`), a byte >= 0x80 (`kHigh`) or either (`kAny`).
enum class StringStop { kControl, kHigh, kAny };
template <StringStop kStop>
inline const char* FindStringStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  // The width is read once per call, and only where a block fits.
  if (end - p >= 16 && BlockWidthInUse() != BlockWidth::kScalar) {
    while (end - p >= 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, backslash));
      int mask = _mm_movemask_epi8(special);
      if constexpr (kStop == StringStop::kControl) {
        mask |= _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(b, control), control));
      } else if constexpr (kStop == StringStop::kAny) {
        // As signed bytes, both the high bytes and the controls are below a space.
        mask |= _mm_movemask_epi8(_mm_cmplt_epi8(b, _mm_set1_epi8(0x20)));
      } else {
        mask |= _mm_movemask_epi8(b);  // the high bit of each byte
      }
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
  }
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') return p;
    if (kStop != StringStop::kHigh && c < 0x20) return p;
    if (kStop != StringStop::kControl && c >= 0x80) return p;
  }
  return p;
}

// Whether `text` is exactly one JSON value with only JSON white space around it. On failure
// `*error_at` is the byte offset where the text stops being JSON. Bytes inside strings that are
// not valid UTF-8 are accepted (readers repair them), as are unpaired surrogate escapes.
bool ValidateText(std::string_view text, size_t* error_at);

// Whether `text` starts, after white space, with one well-formed JSON value; on success
// `*value_end` is the offset just past it and nothing after it has been read.
bool ValidatePrefix(std::string_view text, size_t* value_end, size_t* error_at);

// Strict scanning of one piece of a larger text, for readers that check well-formedness as they
// go. `begin` is the start of the whole text. Each returns the end of what it scanned, or nullptr
// with `*error_at` set to the offset from `begin` where ValidateText would report the same fault.
//
// The string whose opening quote is at `p`.
const char* StrictStringEnd(const char* begin, const char* p, const char* end, size_t* error_at);
// The number that starts at `p` (a '-' or a digit).
const char* StrictNumberEnd(const char* begin, const char* p, const char* end, size_t* error_at);
// The literal `word` ("true", "false" or "null") at `p`.
const char* StrictLiteralEnd(const char* begin, const char* p, const char* end,
                             std::string_view word, size_t* error_at);
// The whole value at `p`, which may be `end` or any byte (both then fail).
const char* StrictValueEnd(const char* begin, const char* p, const char* end, size_t* error_at);

// Lenient: the end of the string whose opening quote is at `p`, just past its closing quote, or
// nullptr when it is not closed before `end`.
const char* ScanStringEnd(const char* p, const char* end);

// Lenient: the end of the value that starts at `p` (not white space), or nullptr when no value
// starts there. An object or array that is not closed before `end` yields nullptr.
const char* ScanValueEnd(const char* p, const char* end);

}  // namespace plek::json::internal
