#include "json/decode_cursor.h"

#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/decimal.h"
#include "json/unescape.h"

namespace plek::json::internal {
namespace {

// The integer written as `[q, e)`, a well-formed JSON number without its sign; false when it has a
// fraction or exponent or its magnitude passes `limit`.
bool IntegerValue(const char* q, const char* e, uint64_t limit, uint64_t* magnitude) {
  const std::optional<uint64_t> v =
      ParseDecimal(std::string_view(q, static_cast<size_t>(e - q)), limit);
  if (!v) return false;  // '.', 'e' or 'E', or too large
  *magnitude = *v;
  return true;
}

}  // namespace

bool WellFormed(std::string_view text) {
  Cursor c(text);
  c.SkipWs();
  size_t error_at = 0;
  const char* e = StrictValueEnd(c.begin, c.p, c.end, &error_at);
  if (e == nullptr) return false;
  c.p = e;
  c.SkipWs();
  return c.p == c.end;
}

bool Cursor::TooLarge() {
  status.code = DecodeStatus::Code::kTooLarge;
  status.offset = static_cast<size_t>(p - begin);
  status.path.clear();
  return false;
}

bool Cursor::Fail(const char* at) { return Fail(static_cast<size_t>(at - begin)); }

bool Cursor::Fail(size_t offset) {
  status.code = DecodeStatus::Code::kSyntax;
  status.offset = offset;
  status.path.clear();
  status.expected = "";
  return false;
}

bool Cursor::SkipValue() {
  if (p != end && *p == '"') {  // the usual unknown member: a plain string
    const char* stop = FindStringStop<StringStop::kAny>(p + 1, end);
    if (stop != end && *stop == '"') {
      p = stop + 1;
      return true;
    }
  }
  size_t error_at = 0;
  const char* e = StrictValueEnd(begin, p, end, &error_at);
  if (e == nullptr) return Fail(error_at);
  p = e;
  return true;
}

bool Cursor::FailLiteral(std::string_view word) {
  size_t error_at = 0;
  StrictLiteralEnd(begin, p, end, word, &error_at);
  return Fail(error_at);
}

bool Cursor::ReadEscapedString(std::string* out) {
  size_t error_at = 0;
  const char* close = StrictStringEnd(begin, p, end, &error_at);
  if (close == nullptr) return Fail(error_at);
  out->clear();
  AppendUnescaped(std::string_view(p + 1, static_cast<size_t>(close - p - 2)), out);
  p = close;
  return true;
}

bool Cursor::ReadEscapedName(std::string* scratch, std::string_view* name) {
  size_t error_at = 0;
  const char* close = StrictStringEnd(begin, p, end, &error_at);
  if (close == nullptr) return Fail(error_at);
  scratch->clear();
  AppendUnescaped(std::string_view(p + 1, static_cast<size_t>(close - p - 2)), scratch);
  *name = *scratch;
  p = close;
  return AfterName();
}

bool Cursor::ReadNumberSlow(uint64_t limit, uint64_t* magnitude, bool* fits) {
  size_t error_at = 0;
  const char* e = StrictNumberEnd(begin, p, end, &error_at);
  if (e == nullptr) return Fail(error_at);
  *fits = IntegerValue(p + (*p == '-' ? 1 : 0), e, limit, magnitude);
  p = e;
  return true;
}

void Cursor::Mismatch(const PathStep* path, const char* expected, const char* at) {
  if (status.code != DecodeStatus::Code::kOk) return;
  status.code = DecodeStatus::Code::kMismatch;
  status.expected = expected;
  status.offset = static_cast<size_t>(at - begin);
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

bool FoldEqualsSlow(std::string_view json_name, std::string_view field_name) {
  size_t i = 0;
  for (const char fc : field_name) {
    if (i == json_name.size()) return false;
    const char f = AsciiLower(fc);
    const auto c = static_cast<unsigned char>(json_name[i]);
    if (c < 0x80) {
      if (AsciiLower(json_name[i]) != f) return false;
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

}  // namespace plek::json::internal
