// AnswerHead: what the query client acts on in an answer's head, as the transport read it.
//
// Plain values; one thread.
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

// The failure for a folded line with no field before it in its block.
inline constexpr char kFoldedFirstLineText[] =
    "the answer head's first field line is folded (it starts with white space), so it continues "
    "no field";

}  // namespace plek::http
