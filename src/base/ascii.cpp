/*
 * Lower-cases a copy of the text, byte by byte.
 */
#include "base/ascii.h"

namespace plek {

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  // A char selects the header's overload, so this never recurses.
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

}  // namespace plek
