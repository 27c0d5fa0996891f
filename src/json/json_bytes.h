// The byte classes of JSON text that more than one reader needs: white space between tokens, and
// the bytes a number is made of. Plain functions; no thread rules.
#pragma once

#include "base/ascii.h"

namespace plek::json {

// True for the four bytes JSON takes for white space between tokens.
inline bool IsJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// True for a byte that may stand in a number after its first: digits, sign, point, exponent.
inline bool IsJsonNumberByte(char c) {
  return IsAsciiDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace plek::json
