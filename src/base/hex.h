// Hexadecimal digits, for percent escapes and other hexadecimal text. Pure; safe from any thread.
#pragma once

namespace plek {

// The value of hexadecimal digit `c` in either case, or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

}  // namespace plek
