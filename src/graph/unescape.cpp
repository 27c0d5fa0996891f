#include "graph/unescape.h"

#include <utility>

namespace plek::graph {
namespace {

// The value of hexadecimal digit `c`, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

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
      const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        // Quote the broken escape as it stands, at most the "%" and two bytes.
        return Status::Error("invalid URL escape \"" + std::string(text.substr(i, 3)) + "\"");
      }
      result.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    }
  }
  *out = std::move(result);
  return Status();
}

}  // namespace plek::graph
