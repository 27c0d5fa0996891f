// Query-component unescaping, as used for a workflow's diagram text.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace plek::graph {

// Replaces `*out` with `text` unescaped as a URL query component: "+" becomes a space, "%" and two
// hexadecimal digits (either case) become that byte, every other byte is copied. The result need
// not be valid UTF-8. A "%" without two hexadecimal digits after it is an error, and then `*out`
// is left untouched.
Status QueryUnescape(std::string_view text, std::string* out);

}  // namespace plek::graph
