#include "json/text_forms.h"

#include <functional>
#include <string>
#include <utility>

#include "base/ascii.h"

namespace plek::json {
namespace {

bool IsIntegerAsWritten(std::string_view raw) {
  size_t i = !raw.empty() && raw[0] == '-' ? 1 : 0;
  if (i == raw.size()) return false;
  for (; i < raw.size(); ++i) {
    if (!IsAsciiDigit(raw[i])) return false;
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

// Turns one call of a plain walk over `doc` into a text-form call.
class TextFormAdapter {
 public:
  TextFormAdapter(std::string_view doc, const TextFormVisitor& visit) : doc_(doc), visit_(visit) {}

  bool operator()(std::string_view name, const Result& v) {
    TextFormEntry e;
    e.name = name;
    // Names without escapes are views into the document; decoded ones live in the walk.
    e.name_stable = name.empty() || Within(name, doc_);
    switch (v.kind()) {
      case Kind::kJson:
        e.text = v.raw();
        break;
      case Kind::kNumber:
        if (IsIntegerAsWritten(v.raw())) {
          e.text = v.raw();
        } else {
          Own(v.Text(), &e);
        }
        break;
      case Kind::kString:
        if (!PlainStringBody(v.raw(), &e.text)) Own(v.String(), &e);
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
    return visit_(e);
  }

 private:
  void Own(std::string text, TextFormEntry* e) {
    scratch_ = std::move(text);
    e->text = scratch_;
    e->text_stable = false;
    e->text_owner = &scratch_;
  }

  std::string_view doc_;
  const TextFormVisitor& visit_;
  std::string scratch_;
};

}  // namespace

void WalkTextForms(const Result& value, const TextFormVisitor& visit) {
  TextFormAdapter adapt(value.raw(), visit);
  value.Walk(std::ref(adapt));
}

bool WalkMemberTextForms(std::string_view doc, std::string_view name,
                         const TextFormVisitor& visit) {
  TextFormAdapter adapt(doc, visit);
  return WalkMemberObject(doc, name, std::ref(adapt));
}

}  // namespace plek::json
