// Percent-encoding of one URL path segment and unescaping of a URL query component.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace plek::http {

// `id` with every byte other than an ASCII letter, digit, "-", ".", "_" or "~" written as "%" and
// two upper-case hexadecimal digits, so that "/", "?", spaces and non-ASCII bytes stay inside the
// one segment.
std::string EscapePathSegment(std::string_view id);
// The same, appended to `*out`.
void AppendEscapedPathSegment(std::string_view id, std::string* out);

// Replaces `*out` with `text` unescaped as a URL query component: "+" becomes a space, "%" and two
// hexadecimal digits (either case) become that byte, every other byte is copied. The result need
// not be valid UTF-8. A "%" without two hexadecimal digits after it is an error, and then `*out`
// is left untouched.
Status QueryUnescape(std::string_view text, std::string* out);

}  // namespace plek::http
