#include "run/terminal_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/hex.h"

namespace plek::run {
namespace {

// A decimal number that fills `text` exactly.
bool ParseWhole(std::string_view text, std::uintmax_t* out) {
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
  // Both tests are needed: "12x" parses without error but stops at the x, while an overflowing
  // number sets `ec`.
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The code point of a layout control whose UTF-8 form starts at `text[i]`, else 0: the line and
// paragraph separators, which a reader of the journal takes for a line break, and the marks,
// embeddings, overrides and isolates that reorder the text around them (U+202E shows what follows
// backwards).
char32_t LayoutControlAt(std::string_view text, size_t i) {
  const auto at = [&](size_t k) -> char32_t {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  if (at(0) == 0xd8 && at(1) == 0x9c) return 0x061c;  // Arabic letter mark.
  if (at(0) != 0xe2) return 0;
  const char32_t point = 0x2000 | (at(1) & 0x3f) << 6 | (at(2) & 0x3f);
  if ((at(1) & 0xc0) != 0x80 || (at(2) & 0xc0) != 0x80) return 0;
  if (point == 0x200e || point == 0x200f) return point;  // Left-to-right and right-to-left marks.
  if (point >= 0x2028 && point <= 0x202e) return point;  // Separators, embeddings, overrides.
  if (point >= 0x2066 && point <= 0x2069) return point;  // Isolates.
  return 0;
}

}  // namespace

bool IsJournalStream(int fd, const char* journal_stream) {
  if (journal_stream == nullptr) return false;
  const std::string_view value(journal_stream, std::strlen(journal_stream));
  const size_t colon = value.find(':');
  std::uintmax_t dev = 0;
  std::uintmax_t ino = 0;
  // "8:123" gives device 8 and inode 123; "8:1:2" fails, because "1:2" is not one whole number.
  if (colon == std::string_view::npos || !ParseWhole(value.substr(0, colon), &dev) ||
      !ParseWhole(value.substr(colon + 1), &ino)) {
    return false;
  }
  // The variable stays set when the descriptor is redirected elsewhere, so only the file behind
  // `fd` can confirm the match.
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  return static_cast<std::uintmax_t>(st.st_dev) == dev &&
         static_cast<std::uintmax_t>(st.st_ino) == ino;
}

bool NeedsEscapes(int fd, const char* journal_stream) {
  return ::isatty(fd) == 1 || IsJournalStream(fd, journal_stream);
}

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      AppendHexByte(c, &out);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // A terminal in UTF-8 mode reads these as C1 controls: U+009B is a one-character CSI.
      const auto low = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      AppendHexByte(low, &out);
    } else if (const char32_t point = LayoutControlAt(text, i); point != 0) {
      out += "\\u";
      AppendHexByte(static_cast<unsigned char>(point >> 8), &out);
      AppendHexByte(static_cast<unsigned char>(point & 0xff), &out);
      i += point < 0x800 ? 1 : 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace plek::run
