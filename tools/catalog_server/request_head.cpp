/*
 * Parses a request head from the bytes received so far, without keeping state between calls: after
 * kIncomplete the caller comes back with more data and parsing starts again from the first byte. A
 * line reader feeds first the request line, then the header fields, up to the blank line. Each
 * line is judged as soon as it is whole, so kBad can come before the head is complete.
 */
#include "catalog_server/request_head.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/decimal.h"

namespace plek::catalog_server {
namespace {

// Does the comma-separated `list` hold `token`, in any case?
bool HasToken(std::string_view list, std::string_view token) {
  // Compares whole items after trimming: "keep-alive, Close" holds "close", while "closed" does
  // not. For the last item `comma` is npos, and substr then takes all that is left.
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (EqualsIgnoreAsciiCase(Trim(list.substr(0, comma), kSpaceAndTab), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The characters HTTP allows in a method or field name. Blanks are not among them, so "Host : x"
// is refused.
bool IsTokenChar(char c) {
  return IsAsciiDigit(c) || IsAsciiAlpha(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

HeadParse ParseRequestHead(std::string_view data, RequestHead* head, std::size_t* consumed) {
  // Tolerated before the request line, as RFC 9112 asks of a server.
  size_t pos = 0;
  while (pos + 1 < data.size() && data[pos] == '\r' && data[pos + 1] == '\n') pos += 2;
  while (pos < data.size() && data[pos] == '\n') ++pos;

  // The next line from `pos`, without its end; false when it has not arrived whole.
  std::string_view line;
  // On false neither `pos` nor `line` has moved.
  const auto next_line = [&]() {
    const size_t lf = data.find('\n', pos);
    if (lf == std::string_view::npos) return false;
    line = data.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = lf + 1;
    return true;
  };

  if (!next_line()) return HeadParse::kIncomplete;
  // Filled locally and handed over only at the end, so `*head` and `*consumed` stay untouched
  // unless the result is kDone. Its strings are copies and do not depend on the caller's buffer.
  RequestHead parsed;
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4 on,
  // "/a".
  const size_t first_space = line.find(' ');
  const size_t last_space = line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == 0 || last_space == first_space) {
    return HeadParse::kBad;
  }
  parsed.method = line.substr(0, first_space);
  parsed.target = line.substr(first_space + 1, last_space - first_space - 1);
  parsed.version = line.substr(last_space + 1);
  // Cutting at the first and last space leaves any extra space inside the target, so "GET  /a
  // HTTP/1.1" with two spaces is caught here.
  if (!std::all_of(parsed.method.begin(), parsed.method.end(), IsTokenChar) ||
      parsed.target.empty() || parsed.target.find(' ') != std::string::npos ||
      (parsed.version != "HTTP/1.1" && parsed.version != "HTTP/1.0")) {
    return HeadParse::kBad;
  }

  bool close = false;
  bool keep_alive_asked = false;
  bool have_length = false;
  for (;;) {
    if (!next_line()) return HeadParse::kIncomplete;
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return HeadParse::kBad;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return HeadParse::kBad;
    const std::string_view value = Trim(line.substr(colon + 1), kSpaceAndTab);
    if (EqualsIgnoreAsciiCase(name, "content-length")) {
      const std::optional<std::uint64_t> n = ParseDecimal(value);
      if (!n) return HeadParse::kBad;
      // Two different lengths leave the end of the body unknown.
      if (have_length && *n != parsed.content_length) return HeadParse::kBad;
      // A repeated field with the same number passes; only a differing one is refused above.
      parsed.content_length = *n;
      have_length = true;
    } else if (EqualsIgnoreAsciiCase(name, "transfer-encoding")) {
      parsed.chunked = parsed.chunked || HasToken(value, "chunked");
    } else if (EqualsIgnoreAsciiCase(name, "connection")) {
      // The flags add up over repeated Connection fields, so a later one cannot take back an
      // earlier "close".
      close = close || HasToken(value, "close");
      keep_alive_asked = keep_alive_asked || HasToken(value, "keep-alive");
    }
    parsed.headers.emplace_back(std::string(name), std::string(value));
  }
  // "close" wins over "keep-alive". Without either, HTTP/1.1 keeps the connection and HTTP/1.0
  // does not.
  parsed.keep_alive = !close && (parsed.version == "HTTP/1.1" || keep_alive_asked);
  *head = std::move(parsed);
  *consumed = pos;
  return HeadParse::kDone;
}

}  // namespace plek::catalog_server
