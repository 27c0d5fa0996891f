// AnswerHead: what the query client acts on in an answer's head, as the transport read it.
//
// Plain value; one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plek::http {

struct AnswerHead {
  long status = 0;
  std::optional<std::string> location;  // The first Location, unless its value is empty.
  std::vector<std::string> set_cookie;  // Set-Cookie values, in the order received.
  std::optional<std::uint64_t> content_length;
  std::string content_encoding;  // Every Content-Encoding value, joined with ", ".
};

}  // namespace plek::http
