/*
 * Decides whether a descriptor needs catalog text escaped, and does the escaping. NeedsEscapes
 * tries isatty first, then compares the descriptor's device and inode with those named for the
 * journal. EscapeControlBytes is one pass over the bytes and does not depend on that choice.
 */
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
    // Unsigned, since a negative char from 0x80 up would pass the test for bytes below 0x20.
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
      // After the lead byte 0xc2 the second byte equals the code point: c2 9b is U+009B.
      out += "\\u00";
      AppendHexByte(low, &out);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace plek::run
