// Writing JSON: string literals, the scalar field types of Encode, and re-indentation.
#include <charconv>

#include "base/hex.h"
#include "base/utf8.h"
#include "json/decode.h"
#include "json/scanner.h"

namespace plek::json {
namespace internal {

void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A run of non-ASCII bytes holds whole sequences: JSON needs no escape inside it.
      size_t end = i;
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
      AppendRepairedUtf8(text.substr(i, end - i), out);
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
      const char* close = internal::ScanStringEnd(p, end);
      if (close == nullptr) close = end;
      out.append(p, close);
      p = close;
    } else if (c == '{' || c == '[') {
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
