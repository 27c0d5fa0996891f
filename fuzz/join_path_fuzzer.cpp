// Fuzzes the joining of a request path to the base URL without a parse. The input is two lines:
// the base URL and the path.
//
// Checked: whenever the join is taken, it gives exactly what parsing the concatenation gives; and
// it is never taken for a base with a query or fragment, or a path with bytes a parse may change.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/url.h"

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = SplitLines(input);
  if (lines.size() < 2) return 0;
  plek::http::Url base;
  if (!plek::http::ParseUrl(lines[0], &base).ok()) return 0;
  const std::string_view path = lines[1];
  plek::http::Url joined;
  if (!plek::http::JoinPath(base, path, &joined)) return 0;
  CHECK(base.text.find_first_of("?#") == std::string::npos);
  CHECK(path.find_first_of("?# \\\"<>^`{|}\x7f") == std::string_view::npos);
  plek::http::Url parsed;
  CHECK(plek::http::ParseUrl(std::string(lines[0]) + std::string(path), &parsed).ok());
  CHECK(joined.text == parsed.text);
  CHECK(joined.scheme == parsed.scheme);
  CHECK(joined.host == parsed.host);
  CHECK(joined.path == parsed.path);
  return 0;
}
