// The walk of a query result with the text form of every value it visits, handed out without a
// copy wherever the text form is already written in the document.
//
// The text form of an object, an array, a number written as an integer, and a string without
// escapes or non-ASCII bytes lies in the document as it stands; true, false and null have fixed
// texts. Only the other strings and numbers need a text of their own. Reentrant; the visitor runs
// on the caller's thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json/result.h"

namespace plek::json {

// One call of the walk: a member name (escapes decoded; empty for array elements and scalars) and
// the text form of the value. A view marked `stable` lives as long as the walked document (or for
// ever); any other points into scratch space that the next call reuses.
struct TextFormEntry {
  std::string_view name;
  bool name_stable = true;
  std::string_view text;
  bool text_stable = true;
  // When the text is not stable: the string that holds it, which the visitor may take.
  std::string* text_owner = nullptr;
};

using TextFormVisitor = std::function<bool(const TextFormEntry&)>;

// Makes the calls of `value.Walk` with each value's text form; stops when `visit` returns false.
void WalkTextForms(const Result& value, const TextFormVisitor& visit);

// The same over WalkMemberObject(doc, name): true when that walk was made; on false, `visit` may
// have been called already and the caller should fall back to WalkTextForms(Lookup(doc, name)).
bool WalkMemberTextForms(std::string_view doc, std::string_view name, const TextFormVisitor& visit);

}  // namespace plek::json
