#include "http/url_codec.h"

#include <array>
#include <utility>

#include "base/ascii.h"
#include "base/hex.h"

namespace plek::http {
namespace {

// RFC 3986 unreserved bytes, as a table: one load per byte where the tests took several branches.
constexpr std::array<bool, 256> kUnreserved = [] {
  std::array<bool, 256> unreserved{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    unreserved[c] =
        IsAsciiAlpha(ch) || IsAsciiDigit(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~';
  }
  return unreserved;
}();

bool Unreserved(char c) { return kUnreserved[static_cast<unsigned char>(c)]; }

}  // namespace

std::string EscapePathSegment(std::string_view id) {
  std::string out;
  AppendEscapedPathSegment(id, &out);
  return out;
}

void AppendEscapedPathSegment(std::string_view id, std::string* out) {
  out->reserve(out->size() + id.size());
  // Runs of bytes that stay as they are go in with one append each: an id seldom needs escapes.
  size_t start = 0;
  for (size_t i = 0; i < id.size(); ++i) {
    if (Unreserved(id[i])) continue;
    out->append(id.data() + start, i - start).push_back('%');
    AppendHexByte(static_cast<unsigned char>(id[i]), out, HexCase::kUpper);
    start = i + 1;
  }
  out->append(id.data() + start, id.size() - start);
}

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
      const int hi = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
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

}  // namespace plek::http
