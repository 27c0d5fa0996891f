#include "json/result.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/ascii.h"
#include "json/scanner.h"
#include "json/unescape.h"

namespace plek::json {
namespace {

using internal::ScanStringEnd;
using internal::ScanValueEnd;
using internal::SkipSpace;

Kind KindOf(char c) {
  switch (c) {
    case '{':
    case '[':
      return Kind::kJson;
    case '"':
      return Kind::kString;
    case 't':
      return Kind::kTrue;
    case 'f':
      return Kind::kFalse;
    case 'n':
      return Kind::kNull;
    default:
      return Kind::kNumber;
  }
}

// A member name as the visitor and the lookup see it: a view into the text when it has nothing
// to decode, else decoded into `*scratch`.
std::string_view DecodedName(std::string_view body, std::string* scratch) {
  for (const char c : body) {
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
      scratch->clear();
      internal::AppendUnescaped(body, scratch);
      return *scratch;
    }
  }
  return body;
}

// Scans the members of the object at `p`, calling `f(name, value_begin, value_end)` until it
// returns false. Stops quietly at the first fault.
template <class F>
void ForEachMember(const char* p, const char* end, F&& f) {
  p = SkipSpace(p, end);
  if (p == end || *p != '{') return;
  p = SkipSpace(p + 1, end);
  std::string scratch;
  while (p < end && *p == '"') {
    const char* close = ScanStringEnd(p, end);
    if (close == nullptr) return;
    const std::string_view body(p + 1, static_cast<size_t>(close - p - 2));
    p = SkipSpace(close, end);
    if (p == end || *p != ':') return;
    p = SkipSpace(p + 1, end);
    const char* value_end = ScanValueEnd(p, end);
    if (value_end == nullptr) return;
    if (!f(DecodedName(body, &scratch), p, value_end)) return;
    p = SkipSpace(value_end, end);
    if (p == end || *p != ',') return;
    p = SkipSpace(p + 1, end);
  }
}

}  // namespace

std::string Result::String() const {
  std::string out;
  StringInto(&out);
  return out;
}

void Result::StringInto(std::string* out) const {
  out->clear();
  if (kind_ != Kind::kString) return;
  out->reserve(raw_.size() - 2);
  internal::AppendUnescaped(raw_.substr(1, raw_.size() - 2), out);
}

namespace {

// The shortest digits that read back as `value`, written out without an exponent: the fixed
// format of to_chars prints a large double's exact binary value (8e23 as 799999999999999932891136)
// rather than the shortest decimal, so the scientific form is expanded by hand.
std::string FixedShortest(double value) {
  char buf[32];  // "-d.ddddddddddddddddde-324" at most
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = sci.find('e');
  std::string digits;  // the significant digits, without sign or point
  size_t i = 0;
  const bool negative = sci[0] == '-';
  if (negative) ++i;
  for (; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // The point stands after `point` digits; it may lie before the first digit or past the last.
  const long point = 1L + exponent;
  std::string out;
  if (negative) out += '-';
  const auto n = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
  return out;
}

std::string NumberText(std::string_view raw) {
  size_t i = !raw.empty() && raw[0] == '-' ? 1 : 0;
  bool digits_only = i < raw.size();
  for (; i < raw.size() && digits_only; ++i) digits_only = IsAsciiDigit(raw[i]);
  if (digits_only) return std::string(raw);
  double value = 0;
  const auto parsed = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when out of range; strtod rounds to infinity or zero.
    value = std::strtod(std::string(raw).c_str(), nullptr);
  } else if (parsed.ec != std::errc()) {
    return std::string(raw);  // not a number at all: only in malformed text
  }
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return FixedShortest(value);
}

}  // namespace

std::string Result::Text() const {
  switch (kind_) {
    case Kind::kString:
      return String();
    case Kind::kJson:
      return std::string(raw_);
    case Kind::kNumber:
      return NumberText(raw_);
    case Kind::kTrue:
      return "true";
    case Kind::kFalse:
      return "false";
    case Kind::kNull:
      return std::string();
  }
  return std::string();
}

Result Result::Lookup(std::string_view name) const {
  if (kind_ != Kind::kJson) return Result();
  return json::Lookup(raw_, name);
}

void Result::Walk(const Visitor& visit) const {
  if (!exists()) return;
  if (kind_ != Kind::kJson) {
    visit(std::string_view(), *this);
    return;
  }
  const char* p = raw_.data();
  const char* end = p + raw_.size();
  if (*p == '{') {
    ForEachMember(p, end, [&](std::string_view name, const char* b, const char* e) {
      return visit(name, Result(KindOf(*b), std::string_view(b, static_cast<size_t>(e - b))));
    });
    return;
  }
  p = SkipSpace(p + 1, end);
  if (p < end && *p == ']') return;
  while (p < end) {
    const char* e = ScanValueEnd(p, end);
    if (e == nullptr) return;
    if (!visit(std::string_view(),
               Result(KindOf(*p), std::string_view(p, static_cast<size_t>(e - p)))))
      return;
    p = SkipSpace(e, end);
    if (p == end || *p != ',') return;
    p = SkipSpace(p + 1, end);
  }
}

Result Parse(std::string_view doc) {
  const char* end = doc.data() + doc.size();
  const char* p = SkipSpace(doc.data(), end);
  const char* e = ScanValueEnd(p, end);
  if (e == nullptr) return Result();
  return Result(KindOf(*p), std::string_view(p, static_cast<size_t>(e - p)));
}

Result Lookup(std::string_view doc, std::string_view name) {
  // Scans the document directly rather than through Parse: the same answer on well-formed
  // text, one pass fewer over a large one.
  Result found;
  ForEachMember(doc.data(), doc.data() + doc.size(),
                [&](std::string_view member, const char* b, const char* e) {
                  if (member != name) return true;
                  found = Result(KindOf(*b), std::string_view(b, static_cast<size_t>(e - b)));
                  return false;
                });
  return found;
}

bool WalkMemberObject(std::string_view doc, std::string_view name, const Result::Visitor& visit) {
  const char* const end = doc.data() + doc.size();
  std::string scratch;
  // Reads a member name and its colon at `*p`; the cursor is left on the value.
  const auto read_name = [&](const char** p, std::string_view* out) {
    const char* close = ScanStringEnd(*p, end);
    if (close == nullptr) return false;
    const std::string_view body(*p + 1, static_cast<size_t>(close - *p - 2));
    const char* q = SkipSpace(close, end);
    if (q == end || *q != ':') return false;
    *p = SkipSpace(q + 1, end);
    *out = DecodedName(body, &scratch);
    return true;
  };
  // The top-level members before the first one named `name`, as Lookup scans them.
  const char* p = SkipSpace(doc.data(), end);
  if (p == end || *p != '{') return false;
  p = SkipSpace(p + 1, end);
  for (;;) {
    if (p == end || *p != '"') return false;
    std::string_view member;
    if (!read_name(&p, &member)) return false;
    if (member == name) break;
    const char* value_end = ScanValueEnd(p, end);
    if (value_end == nullptr) return false;
    p = SkipSpace(value_end, end);
    if (p == end || *p != ',') return false;
    p = SkipSpace(p + 1, end);
  }
  const char* const object = p;
  if (p == end || *p != '{') return false;
  p = SkipSpace(p + 1, end);
  if (p < end && *p == '}') return true;
  // Reaching the closing brace right after a member proves the extent that Lookup would have
  // found ends there, so the calls made are the ones its walk makes.
  while (p < end && *p == '"') {
    std::string_view member;
    if (!read_name(&p, &member)) return false;
    const char* value_end = ScanValueEnd(p, end);
    if (value_end == nullptr) return false;
    if (!visit(member,
               Result(KindOf(*p), std::string_view(p, static_cast<size_t>(value_end - p))))) {
      return ScanValueEnd(object, end) != nullptr;
    }
    p = SkipSpace(value_end, end);
    if (p < end && *p == '}') return true;
    if (p == end || *p != ',') return false;
    p = SkipSpace(p + 1, end);
  }
  return false;
}

}  // namespace plek::json
