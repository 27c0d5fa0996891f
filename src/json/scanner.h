// Byte-level scanning of JSON text shared by the decoder, the query result and the tree.
//
// Two families: the strict validator, which decides RFC 8259 well-formedness and nothing else,
// and the lenient extent scanners of the query, which find where a value ends without judging
// it and never read outside the given range. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace plek::json::internal {

inline bool IsJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsJsonSpace(*p)) ++p;
  return p;
}

// Whether `text` is exactly one JSON value with only JSON white space around it. On failure
// `*error_at` is the byte offset where the text stops being JSON. Bytes inside strings that are
// not valid UTF-8 are accepted (readers repair them), as are unpaired surrogate escapes.
bool ValidateText(std::string_view text, size_t* error_at);

// Whether `text` starts, after white space, with one well-formed JSON value; on success
// `*value_end` is the offset just past it and nothing after it has been read.
bool ValidatePrefix(std::string_view text, size_t* value_end, size_t* error_at);

// Lenient: the end of the string whose opening quote is at `p`, just past its closing quote, or
// nullptr when it is not closed before `end`.
const char* ScanStringEnd(const char* p, const char* end);

// Lenient: the end of the value that starts at `p` (not white space), or nullptr when no value
// starts there. An object or array that is not closed before `end` yields nullptr.
const char* ScanValueEnd(const char* p, const char* end);

}  // namespace plek::json::internal
