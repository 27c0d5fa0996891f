// Hexadecimal digits, for percent escapes and other hexadecimal text. Pure; safe from any thread.
#pragma once

#include <string>

namespace plek {

// The value of hexadecimal digit `c` in either case, or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

enum class HexCase { kLower, kUpper };

// Appends the two hexadecimal digits of `byte`, the high one first: 0x0A is "0a", or "0A" with
// `letters` kUpper.
inline void AppendHexByte(unsigned char byte, std::string* out, HexCase letters = HexCase::kLower) {
  const char* digits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  out->push_back(digits[byte >> 4]);
  out->push_back(digits[byte & 0xF]);
}

}  // namespace plek
