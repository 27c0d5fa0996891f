#include "json/text_forms.h"

#include <string>

namespace plek::json {
namespace {

bool IsIntegerAsWritten(std::string_view raw) {
  size_t i = !raw.empty() && raw[0] == '-' ? 1 : 0;
  if (i == raw.size()) return false;
  for (; i < raw.size(); ++i) {
    if (raw[i] < '0' || raw[i] > '9') return false;
  }
  return true;
}

// The content of a string literal when its value is exactly that content: no escape to decode
// and no byte that UTF-8 repair might replace.
bool PlainStringBody(std::string_view raw, std::string_view* body) {
  if (raw.size() < 2) return false;
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  for (const char c : inner) {
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  *body = inner;
  return true;
}

bool Within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

void WalkTextForms(const Result& value, const std::function<bool(const TextFormEntry&)>& visit) {
  const std::string_view doc = value.raw();
  std::string scratch;
  value.Walk([&](std::string_view name, const Result& v) {
    TextFormEntry e;
    e.name = name;
    // Names without escapes are views into the value's text; decoded ones live in the walk.
    e.name_stable = name.empty() || Within(name, doc);
    switch (v.kind()) {
      case Kind::kJson:
        e.text = v.raw();
        break;
      case Kind::kNumber:
        if (IsIntegerAsWritten(v.raw())) {
          e.text = v.raw();
        } else {
          scratch = v.Text();
          e.text = scratch;
          e.text_stable = false;
          e.text_owner = &scratch;
        }
        break;
      case Kind::kString:
        if (!PlainStringBody(v.raw(), &e.text)) {
          scratch = v.String();
          e.text = scratch;
          e.text_stable = false;
          e.text_owner = &scratch;
        }
        break;
      case Kind::kTrue:
        e.text = "true";
        break;
      case Kind::kFalse:
        e.text = "false";
        break;
      case Kind::kNull:
        break;
    }
    return visit(e);
  });
}

}  // namespace plek::json
