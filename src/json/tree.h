// Value: a small owned tree of one JSON value, for readers that need the whole value, such as the
// configuration's file layer.
//
// Values are plain data; no thread rules beyond those of std containers.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace plek::json {

struct Value {
  enum class Type { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };
  // Declared here and defined where Value is complete: a vector of pairs holding Value needs the
  // whole type before its special members can be instantiated (clang with libstdc++).
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  Type type = Type::kNull;
  // kString: the decoded text. kNumber: the number's raw text.
  std::string text;
  // kArray: the elements in order.
  std::vector<Value> elements;
  // kObject: the members in order of first appearance; a name appears once, holding the value of
  // its last occurrence in the text.
  std::vector<std::pair<std::string, Value>> members;

  // The member named exactly `name` of an object; nullptr when absent or not an object.
  const Value* Find(std::string_view name) const;
  Value* Find(std::string_view name);
};

// Reads the first JSON value of `text` (leading white space skipped) strictly by RFC 8259 into
// `*out`. Text after that value is not read. Fails on an empty text or a malformed value.
Status ParseFirstValue(std::string_view text, Value* out);

// As ParseFirstValue, checking the whole value as strictly, but an object keeps only its members
// named in `names`, and of those a string its text and any other kind only its kind (an object or
// array empty, a number without its text): a reader that wants a few texts of a large value does
// not pay for a tree of all of it. Of the members not named, the first `max_others` are kept by
// name and kind alone, as empty values, so a reader can tell what else the object holds. Any other
// top value is kept as ParseFirstValue keeps it.
Status ParseFirstValueMembers(std::string_view text, std::span<const std::string_view> names,
                              Value* out, size_t max_others = 0);

}  // namespace plek::json
