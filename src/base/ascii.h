// ASCII text helpers: case folding, case-insensitive comparison, trimming and character classes,
// for protocol text (header names, cookie attributes, configuration keys) where only ASCII letters
// have a case. Bytes above 0x7F are never changed or matched loosely.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace plek {

// The white space that Trim removes by default: space, tab, CR, LF, vertical tab and form feed.
inline constexpr std::string_view kAsciiWhitespace = " \t\r\n\v\f";
// Space and tab only: the optional white space of HTTP fields and cookie attributes.
inline constexpr std::string_view kSpaceAndTab = " \t";

// `c` with an ASCII upper-case letter turned into lower case; every other byte unchanged.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with every ASCII upper-case letter turned into lower case.
std::string AsciiLower(std::string_view text);

// True when `a` and `b` have the same length and are equal once ASCII letters are folded.
constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// True when `text` begins with `prefix`, ASCII letters folded.
constexpr bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

namespace internal {

// A plain loop rather than string_view::find: with the set known where it is inlined, the
// compiler unrolls it into a few compares, where find calls memchr for every byte.
constexpr bool InSet(char c, std::string_view set) {
  for (const char s : set) {
    if (c == s) return true;
  }
  return false;
}

}  // namespace internal

// `text` without the bytes of `set` at its start.
constexpr std::string_view TrimLeft(std::string_view text,
                                    std::string_view set = kAsciiWhitespace) {
  size_t first = 0;
  while (first < text.size() && internal::InSet(text[first], set)) ++first;
  return text.substr(first);
}

// `text` without the bytes of `set` at its end.
constexpr std::string_view TrimRight(std::string_view text,
                                     std::string_view set = kAsciiWhitespace) {
  size_t size = text.size();
  while (size > 0 && internal::InSet(text[size - 1], set)) --size;
  return text.substr(0, size);
}

// `text` without the bytes of `set` at either end.
constexpr std::string_view Trim(std::string_view text, std::string_view set = kAsciiWhitespace) {
  return TrimRight(TrimLeft(text, set), set);
}

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace plek
