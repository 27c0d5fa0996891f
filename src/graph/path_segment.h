// Percent-encoding of a catalog id as one URL path segment.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace plek::graph {

// `id` with every byte other than an ASCII letter, digit, "-", ".", "_" or "~" written as "%" and
// two upper-case hexadecimal digits, so that "/", "?", spaces and non-ASCII bytes stay inside the
// one segment.
std::string EscapePathSegment(std::string_view id);

}  // namespace plek::graph
