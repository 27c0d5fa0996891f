/*
 * Decodes in one pass into a local string that reaches the caller only at the end, so an error
 * leaves no partial output.
 */
#include "graph/unescape.h"

#include <utility>

#include "base/hex.h"

namespace plek::graph {

Status QueryUnescape(std::string_view text, std::string* out) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      result.push_back(' ');
    } else if (c != '%') {
      result.push_back(c);
    } else {
      // Past the end counts as a bad digit: "%4" gives hi 4 and lo -1.
      const int hi = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        // Quote the broken escape as it stands, at most the "%" and two bytes.
        return Status::Error("invalid URL escape \"" + std::string(text.substr(i, 3)) + "\"");
      }
      result.push_back(static_cast<char>(hi * 16 + lo));
      // With the loop's own step this passes all three bytes, so the "+" from "%2B" stays a plus.
      i += 2;
    }
  }
  *out = std::move(result);
  return Status();
}

}  // namespace plek::graph
