#include "json/unescape.h"

#include <cstdint>

#include "base/hex.h"
#include "base/utf8.h"
#include "json/scanner.h"

namespace plek::json::internal {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The four hex digits of a \u escape at body[i] (the backslash), or -1.
int32_t EscapeUnit(std::string_view body, size_t i) {
  if (body.size() - i < 6 || body[i] != '\\' || body[i + 1] != 'u') return -1;
  int32_t v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int h = HexDigitValue(body[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

void AppendUnescaped(std::string_view body, std::string* out) {
  size_t i = 0;
  const size_t n = body.size();
  while (i < n) {
    // A quote in a body can only follow a backslash, so the stop is a backslash or a high byte;
    // a stray quote (unvalidated text) is plain content.
    size_t j = static_cast<size_t>(
        FindStringStop<StringStop::kHigh>(body.data() + i, body.data() + n) - body.data());
    while (j < n && body[j] == '"') {
      j = static_cast<size_t>(
          FindStringStop<StringStop::kHigh>(body.data() + j + 1, body.data() + n) - body.data());
    }
    out->append(body.data() + i, j - i);
    i = j;
    if (i == n) break;
    if (body[i] != '\\') {
      const size_t len = ValidUtf8SequenceLength(body.substr(i));
      if (len == 0) {
        out->append(kReplacement);
        ++i;
      } else {
        out->append(body.data() + i, len);
        i += len;
      }
      continue;
    }
    if (i + 1 == n) {  // a lone trailing backslash: only in unvalidated text
      out->push_back('\\');
      break;
    }
    const char e = body[i + 1];
    char simple = 0;
    switch (e) {
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case '/':
        simple = '/';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      default:
        break;
    }
    if (simple != 0) {
      out->push_back(simple);
      i += 2;
      continue;
    }
    const int32_t unit = EscapeUnit(body, i);
    if (unit < 0) {  // broken escape in unvalidated text: keep it as written
      out->push_back('\\');
      ++i;
      continue;
    }
    i += 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int32_t low = i < n ? EscapeUnit(body, i) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                       (static_cast<uint32_t>(low) - 0xDC00),
                   out);
        i += 6;
      } else {
        out->append(kReplacement);
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out->append(kReplacement);
    } else {
      AppendUtf8(static_cast<uint32_t>(unit), out);
    }
  }
}

}  // namespace plek::json::internal
