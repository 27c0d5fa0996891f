// How the inspector's own lines look on standard error: each starts with "plek-inspect: "; a
// warning or a hint carries a tag ("warning: ", "hint: "), coloured only when standard error is a
// terminal and NO_COLOR is unset or empty, so that a pipe or a journal gets plain text.
//
// Pure functions apart from Say, which writes; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace plek::inspect {

enum class LineKind { kPlain, kWarning, kHint };

// Whether lines on descriptor `fd` are coloured, given the value of NO_COLOR (null when unset).
bool ColourFor(int fd, const char* no_color);

// The whole line for `text`, newline included. `text` is written as it is: escaping what came
// from outside is the caller's.
std::string Line(LineKind kind, std::string_view text, bool colour);

// Writes Line(kind, text, ColourFor(2, $NO_COLOR)) to standard error; nowhere to report a failed
// write to.
void Say(std::string_view text, LineKind kind = LineKind::kPlain);

}  // namespace plek::inspect
