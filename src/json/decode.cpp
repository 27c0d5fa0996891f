// The non-template half of decode.h: the cursor over validated text, the scalar field types and
// the mismatch report.
#include "json/decode.h"

#include <charconv>
#include <cstring>

#include "json/scanner.h"
#include "json/unescape.h"

namespace plek::json {

std::string DecodeStatus::ToString() const {
  switch (code) {
    case Code::kOk:
      return "ok";
    case Code::kSyntax:
      return "syntax error at byte " + std::to_string(offset);
    case Code::kMismatch:
      return path.empty() ? "type mismatch at the top" : "type mismatch at " + path;
  }
  return "unknown decode status";
}

namespace internal {
namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline unsigned char AsciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Reads the literal digits of the number at `*p` and moves `*p` past the whole number. Fails,
// still consuming the number, when it has a fraction or exponent or its magnitude passes `limit`.
bool ReadDigits(const char** p, const char* end, uint64_t limit, uint64_t* magnitude) {
  const char* q = *p;
  uint64_t v = 0;
  bool fits = true;
  while (q < end && IsDigit(*q)) {
    if (fits) {
      v = v * 10 + static_cast<uint64_t>(*q - '0');
      if (v > limit) fits = false;
    }
    ++q;
  }
  if (q < end && (*q == '.' || *q == 'e' || *q == 'E')) {
    fits = false;
    while (q < end &&
           (IsDigit(*q) || *q == '.' || *q == 'e' || *q == 'E' || *q == '+' || *q == '-')) {
      ++q;
    }
  }
  *p = q;
  *magnitude = v;
  return fits;
}

}  // namespace

bool Cursor::Validate() {
  size_t error_at = 0;
  if (ValidateText(std::string_view(p, static_cast<size_t>(end - p)), &error_at)) return true;
  status.code = DecodeStatus::Code::kSyntax;
  status.offset = error_at;
  return false;
}

void Cursor::SkipValue() {
  const char c = *p;
  if (c == '"' || c == '{' || c == '[') {
    p = ScanValueEnd(p, end);  // never null on validated text
    return;
  }
  while (p < end && !IsJsonSpace(*p) && *p != ',' && *p != '}' && *p != ']') ++p;
}

void Cursor::ReadString(std::string* out) {
  const char* stop = FindStringStop<StringStop::kHigh>(p + 1, end);
  if (*stop == '"') {  // nothing to decode: the common case
    out->assign(p + 1, stop);
    p = stop + 1;
    return;
  }
  const char* close = ScanStringEnd(p, end);
  out->clear();
  AppendUnescaped(std::string_view(p + 1, static_cast<size_t>(close - p - 2)), out);
  p = close;
}

std::string_view Cursor::ReadName(std::string* scratch) {
  const char* stop = FindStringStop<StringStop::kHigh>(p + 1, end);
  std::string_view name;
  if (*stop == '"') {
    name = std::string_view(p + 1, static_cast<size_t>(stop - p - 1));
    p = stop + 1;
  } else {
    const char* close = ScanStringEnd(p, end);
    scratch->clear();
    AppendUnescaped(std::string_view(p + 1, static_cast<size_t>(close - p - 2)), scratch);
    name = *scratch;
    p = close;
  }
  SkipWs();
  ++p;  // ':'
  SkipWs();
  return name;
}

bool Cursor::ReadUint32(uint32_t* out) {
  const bool negative = *p == '-';
  if (negative) ++p;
  uint64_t v = 0;
  if (!ReadDigits(&p, end, 0xFFFFFFFFull, &v) || negative) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool Cursor::ReadInt32(int32_t* out) {
  const bool negative = *p == '-';
  if (negative) ++p;
  uint64_t v = 0;
  if (!ReadDigits(&p, end, negative ? 0x80000000ull : 0x7FFFFFFFull, &v)) return false;
  *out = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

void Cursor::Mismatch(const PathStep* path) {
  if (status.code != DecodeStatus::Code::kOk) return;
  status.code = DecodeStatus::Code::kMismatch;
  std::vector<const PathStep*> steps;
  for (const PathStep* s = path; s != nullptr; s = s->up) steps.push_back(s);
  std::string text;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const PathStep* s = *it;
    if (s->name.empty()) {
      text += '[';
      text += std::to_string(s->index);
      text += ']';
    } else {
      if (!text.empty()) text += '.';
      text.append(s->name);
    }
  }
  status.path = std::move(text);
}

bool FoldEquals(std::string_view json_name, std::string_view field_name) {
  // Each letter of the field takes one to three bytes of the member name.
  if (json_name.size() < field_name.size() || json_name.size() > 3 * field_name.size()) {
    return false;
  }
  size_t i = 0;
  for (const char fc : field_name) {
    if (i == json_name.size()) return false;
    const auto f = AsciiLower(static_cast<unsigned char>(fc));
    const auto c = static_cast<unsigned char>(json_name[i]);
    if (c < 0x80) {
      if (AsciiLower(c) != f) return false;
      ++i;
    } else if (f == 'k' && json_name.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN
      i += 3;
    } else if (f == 's' && json_name.substr(i, 2) == "\xC5\xBF") {  // LATIN SMALL LETTER LONG S
      i += 2;
    } else {
      if (c != static_cast<unsigned char>(fc)) return false;
      ++i;
    }
  }
  return i == json_name.size();
}

void Apply(Cursor& c, const PathStep* path, std::string* field) {
  const char ch = c.Peek();
  if (ch == '"') {
    c.ReadString(field);
  } else if (ch == 'n') {
    c.SkipNull();
  } else {
    c.Mismatch(path);
    c.SkipValue();
  }
}

void Apply(Cursor& c, const PathStep* path, uint32_t* field) {
  const char ch = c.Peek();
  if (ch == '-' || IsDigit(ch)) {
    if (!c.ReadUint32(field)) c.Mismatch(path);
  } else if (ch == 'n') {
    c.SkipNull();
  } else {
    c.Mismatch(path);
    c.SkipValue();
  }
}

void Apply(Cursor& c, const PathStep* path, int32_t* field) {
  const char ch = c.Peek();
  if (ch == '-' || IsDigit(ch)) {
    if (!c.ReadInt32(field)) c.Mismatch(path);
  } else if (ch == 'n') {
    c.SkipNull();
  } else {
    c.Mismatch(path);
    c.SkipValue();
  }
}

void Apply(Cursor& c, const PathStep* path, bool* field) {
  const char ch = c.Peek();
  if (ch == 't') {
    *field = true;
    c.p += 4;
  } else if (ch == 'f') {
    *field = false;
    c.p += 5;
  } else if (ch == 'n') {
    c.SkipNull();
  } else {
    c.Mismatch(path);
    c.SkipValue();
  }
}

}  // namespace internal
}  // namespace plek::json
