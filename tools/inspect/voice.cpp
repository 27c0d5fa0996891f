/*
 * Builds each message as one string, prefix to newline, and passes it to standard error in a
 * single WriteAll call.
 */
#include "voice.h"

#include <unistd.h>

#include <cstdlib>

#include "base/write_all.h"

namespace plek::inspect {

bool ColourFor(int fd, const char* no_color) {
  if (no_color != nullptr && *no_color != '\0') return false;
  return ::isatty(fd) == 1;
}

std::string Line(LineKind kind, std::string_view text, bool colour) {
  std::string line = "plek-inspect: ";
  const char* tag = kind == LineKind::kWarning ? "warning:"
                    : kind == LineKind::kHint  ? "hint:"
                                               : "";
  if (*tag != '\0') {
    // Yellow for a warning, cyan for a hint.
    const char* on = kind == LineKind::kWarning ? "\x1b[33m" : "\x1b[36m";
    if (colour) line += on;
    line += tag;
    // Reset before the space, so that only the tag is coloured and the text keeps the terminal's
    // own colour.
    if (colour) line += "\x1b[0m";
    line += ' ';
  }
  line.append(text);
  line += '\n';
  return line;
}

void Say(std::string_view text, LineKind kind) {
  // Decided once, on the first call; a later change to NO_COLOR or descriptor 2 has no effect.
  static const bool colour = ColourFor(2, std::getenv("NO_COLOR"));
  (void)WriteAll(2, Line(kind, text, colour));
}

}  // namespace plek::inspect
