// Fuzzes the diagram's query-component unescaping and the path-segment escaping beside it: an
// unescape succeeds exactly when every "%" has two hexadecimal digits after it, then yields one
// byte per escape and per other byte ("+" read as a space), and on failure leaves its output alone;
// and whatever bytes the segment escaping writes, unescaping reads them back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/url_codec.h"

#include "fuzz_check.h"

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

void CheckUnescape(std::string_view text) {
  size_t escapes = 0;
  bool well_formed = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    ++escapes;
    if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) well_formed = false;
  }

  const std::string kUntouched = "\x01untouched";
  std::string out = kUntouched;
  const bool ok = plek::http::QueryUnescape(text, &out).ok();
  CHECK(ok == well_formed);
  if (!ok) {
    CHECK(out == kUntouched);
    return;
  }
  CHECK(out.size() == text.size() - 2 * escapes);
  // Byte by byte, the output follows the input.
  size_t o = 0;
  for (size_t i = 0; i < text.size(); ++i, ++o) {
    const char c = text[i];
    if (c == '%') {
      CHECK(static_cast<unsigned char>(out[o]) ==
            HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      CHECK(out[o] == (c == '+' ? ' ' : c));
    }
  }

  // Escaping what came out and reading it back is the identity.
  std::string again;
  CHECK(plek::http::QueryUnescape(plek::http::EscapePathSegment(out), &again).ok());
  CHECK(again == out);
}

void CheckSegmentRoundTrip(std::string_view bytes) {
  const std::string escaped = plek::http::EscapePathSegment(bytes);
  size_t expected = 0;
  for (const char c : bytes) expected += IsUnreserved(static_cast<unsigned char>(c)) ? 1 : 3;
  CHECK(escaped.size() == expected);
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '%') {
      CHECK(i + 2 < escaped.size() && IsUpperHex(escaped[i + 1]) && IsUpperHex(escaped[i + 2]));
      i += 2;
    } else {
      // Never "+", "/", "?" or anything a query reader would read otherwise.
      CHECK(IsUnreserved(static_cast<unsigned char>(c)));
    }
  }
  std::string back;
  CHECK(plek::http::QueryUnescape(escaped, &back).ok());
  CHECK(back == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckUnescape(text);
  CheckSegmentRoundTrip(text);
  return 0;
}
