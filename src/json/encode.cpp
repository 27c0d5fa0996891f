// Writing JSON: string literals, the scalar field types of Encode, and re-indentation.
#include <charconv>

#include "base/hex.h"
#include "base/utf8.h"
#include "json/decode.h"
#include "json/encode_rules.h"
#include "json/scanner.h"

namespace plek::json {
namespace internal {
namespace {

// Rewrites U+0080..U+009F from `from` on as \u0080..\u009f: valid JSON raw, but a terminal in
// UTF-8 mode takes them as controls (U+009B is a one-character CSI). The text there is valid UTF-8.
void EscapeC1Controls(size_t from, std::string* out) {
  // The tail is copied out and rebuilt because each match grows from two bytes to six.
  std::string run = out->substr(from);
  out->resize(from);
  for (size_t i = 0; i < run.size(); ++i) {
    const auto next = i + 1 < run.size() ? static_cast<unsigned char>(run[i + 1]) : 0;
    if (static_cast<unsigned char>(run[i]) == 0xc2 && next >= 0x80 && next <= 0x9f) {
      out->append("\\u00");
      AppendHexByte(next, out);
      ++i;
    } else {
      out->push_back(run[i]);
    }
  }
}

}  // namespace

void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A run of non-ASCII bytes holds whole sequences: JSON needs no escape inside it.
      size_t end = i;
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
      // Repair comes first because EscapeC1Controls relies on valid UTF-8. The search starts past
      // the text written earlier, and a run without C2 is spared the copy.
      const size_t from = out->size();
      AppendRepairedUtf8(text.substr(i, end - i), out);
      if (out->find('\xc2', from) != std::string::npos) EscapeC1Controls(from, out);
      i = end;
      continue;
    }
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (c < 0x20) {
          out->append("\\u00");
          AppendHexByte(c, out);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out->push_back('"');
}

void AppendValue(const std::string& v, std::string* out) { AppendQuoted(v, out); }

void AppendValue(uint32_t v, std::string* out) {
  char buf[16];
  // A uint32_t has at most 10 digits, so the buffer cannot run out; to_chars writes no terminator,
  // hence the end at r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

void AppendValue(int32_t v, std::string* out) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

void AppendValue(bool v, std::string* out) { out->append(v ? "true" : "false"); }

}  // namespace internal

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  internal::AppendQuoted(text, &out);
  return out;
}

// Works token by token without checking the grammar; white space between tokens is dropped and
// laid out anew. With width 2, {"a":[1,2]} gets "a" 2 spaces in, then 1 and 2 on lines of their
// own 4 spaces in. A width of zero or less keeps the line breaks but indents nothing.
std::string Indent(std::string_view json, int width) {
  std::string out;
  out.reserve(json.size() * 2);
  const char* p = json.data();
  const char* end = p + json.size();
  size_t depth = 0;
  const size_t step = width > 0 ? static_cast<size_t>(width) : 0;
  auto newline = [&] {
    out.push_back('\n');
    out.append(depth * step, ' ');
  };
  while (p < end) {
    const char c = *p;
    if (internal::IsJsonSpace(c)) {
      ++p;
    } else if (c == '"') {
      // A string is copied whole, so braces, commas and spaces inside it are not taken for
      // structure; an unclosed one runs to the end of the text.
      const char* close = internal::ScanStringEnd(p, end);
      if (close == nullptr) close = end;
      out.append(p, close);
      p = close;
    } else if (c == '{' || c == '[') {
      // Looks past white space so that an empty pair stays together: { } becomes {} and depth does
      // not change.
      const char* next = internal::SkipSpace(p + 1, end);
      if (next < end && *next == (c == '{' ? '}' : ']')) {
        out.push_back(c);
        out.push_back(*next);
        p = next + 1;
      } else {
        out.push_back(c);
        ++depth;
        newline();
        p = next;
      }
    } else if (c == '}' || c == ']') {
      // depth is unsigned, so a surplus closer would otherwise wrap it and ask newline for a huge
      // indent.
      if (depth > 0) --depth;
      newline();
      out.push_back(c);
      ++p;
    } else if (c == ',') {
      out.push_back(',');
      newline();
      ++p;
    } else if (c == ':') {
      out.append(": ");
      ++p;
    } else {
      out.push_back(c);
      ++p;
    }
  }
  return out;
}

}  // namespace plek::json
