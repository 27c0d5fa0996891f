// Decoding of JSON string bodies into UTF-8 text.
//
// Escapes are decoded, surrogate pairs joined, and anything that cannot be text (an unpaired
// surrogate escape, a byte that is not part of well-formed UTF-8) becomes U+FFFD. Works on any
// input without reading outside it. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace plek::json::internal {

// Appends the decoded text of `body`, the bytes between a string's quotes, to `*out`. A broken
// escape (possible only in text that was not validated) is copied as it stands.
void AppendUnescaped(std::string_view body, std::string* out);

}  // namespace plek::json::internal
