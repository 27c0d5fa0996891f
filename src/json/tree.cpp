/*
 * Turns JSON text into a tree of values in two steps: the strict validator finds the first value's
 * end, and only then does a builder walk that range without checking it again. Builder, validator
 * and destructor work from lists on the heap instead of recursion, so depth costs memory and not
 * stack. The second entry point keeps only the top level of an object, filling one root from a
 * walk over the query result. Both write the caller's value only on success.
 */
#include "json/tree.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "json/result.h"
#include "json/scanner.h"
#include "json/unescape.h"

namespace plek::json {
namespace {

using internal::ScanStringEnd;
using internal::ScanValueEnd;
using internal::SkipSpace;

// Below this many members a name is looked for by a plain scan; adding the 17th builds the index.
constexpr size_t kIndexedMembers = 16;

// `close` is one past the closing quote, so the content is `close - open - 2` bytes from `open +
// 1`: for `"ab"`, 4 - 2 = 2.
std::string DecodeString(const char* open, const char* close) {
  std::string out;
  internal::AppendUnescaped(std::string_view(open + 1, static_cast<size_t>(close - open - 2)),
                            &out);
  return out;
}

// Builds the tree of the validated value at `p`; iterative, like the validator, so that deep
// nesting cannot exhaust the stack.
void Build(const char* p, const char* end, Value* root) {
  // These pointers lead into their parents' vectors and stay valid because a vector grows only
  // while its owner is the innermost open container, when no child of it is on the list.
  std::vector<Value*> open;  // containers not yet closed, innermost last
  // Member names of the open objects that have grown large, so that a repeated name is found
  // without a scan: a scan per member made large objects quadratic.
  std::unordered_map<const Value*, std::unordered_map<std::string, size_t>> indexes;
  Value* target = root;
  // With `p` at a name's opening quote, leaves `p` at the value and `target` at the place for it.
  auto start_member = [&](Value* object) {
    const char* close = ScanStringEnd(p, end);
    std::string name = DecodeString(p, close);
    p = SkipSpace(close, end);
    p = SkipSpace(p + 1, end);  // ':'
    auto& members = object->members;
    std::optional<size_t> repeated;
    if (members.size() < kIndexedMembers) {
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == name) repeated = i;
      }
    } else {
      auto& index = indexes[object];
      if (index.empty()) {
        for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
      }
      // Holds positions, not pointers, since the vector moves its members as it grows.
      // members.size() is the place the new member takes below.
      const auto [it, inserted] = index.emplace(name, members.size());
      if (!inserted) repeated = it->second;
    }
    if (repeated) {  // a repeated member keeps its place and takes the new value
      // For `{"a":[1],"b":2,"a":3}` the third name finds position 0 and a becomes 3, still before
      // b. The reset drops the array's children first.
      members[*repeated].second = Value();
      target = &members[*repeated].second;
      return;
    }
    members.emplace_back(std::move(name), Value());
    target = &members.back().second;
  };
  for (;;) {
    switch (*p) {
      case '{':
        target->type = Value::Type::kObject;
        p = SkipSpace(p + 1, end);
        if (*p == '}') {
          ++p;
          break;
        }
        open.push_back(target);
        start_member(target);
        continue;
      case '[':
        target->type = Value::Type::kArray;
        p = SkipSpace(p + 1, end);
        if (*p == ']') {
          ++p;
          break;
        }
        open.push_back(target);
        target = &target->elements.emplace_back();
        continue;
      case '"': {
        const char* close = ScanStringEnd(p, end);
        target->type = Value::Type::kString;
        target->text = DecodeString(p, close);
        p = close;
        break;
      }
      case 't':
        target->type = Value::Type::kTrue;
        p += 4;
        break;
      case 'f':
        target->type = Value::Type::kFalse;
        p += 5;
        break;
      case 'n':
        target->type = Value::Type::kNull;
        p += 4;
        break;
      default: {
        // `end` is where the validated value stops, so for the text `01` the scan ends after the
        // 0.
        const char* e = ScanValueEnd(p, end);
        target->type = Value::Type::kNumber;
        target->text.assign(p, e);
        p = e;
        break;
      }
    }
    for (;;) {
      if (open.empty()) return;
      p = SkipSpace(p, end);
      Value* top = open.back();
      if (*p == ',') {
        p = SkipSpace(p + 1, end);
        if (top->type == Value::Type::kObject) {
          start_member(top);
        } else {
          target = &top->elements.emplace_back();
        }
        break;
      }
      // The address can be used again: a repeated member replaces this object in place, and a
      // leftover index would report names the new one does not have.
      if (top->type == Value::Type::kObject) indexes.erase(top);
      open.pop_back();  // '}' or ']'
      ++p;
    }
  }
}

}  // namespace

Value::Value() = default;
Value::Value(const Value&) = default;
// A declared destructor suppresses the implicit moves, so they are defaulted by name; without them
// a growing vector would copy whole subtrees.
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() {
  // Children are taken apart through a work list: destroying a deeply nested tree member by
  // member would recurse once per level.
  if (elements.empty() && members.empty()) return;
  std::vector<Value> pending;
  auto take_children = [&pending](Value& v) {
    for (auto& e : v.elements) pending.push_back(std::move(e));
    for (auto& m : v.members) pending.push_back(std::move(m.second));
    v.elements.clear();
    v.members.clear();
  };
  take_children(*this);
  while (!pending.empty()) {
    // Taken out before pop_back, since take_children adds to `pending`. By the time `v` dies it
    // has no children, so its own destructor returns at once.
    Value v = std::move(pending.back());
    pending.pop_back();
    take_children(v);
  }
}

const Value* Value::Find(std::string_view name) const {
  if (type != Type::kObject) return nullptr;
  for (const auto& member : members) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

Value* Value::Find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Value*>(this)->Find(name));
}

Status ParseFirstValue(std::string_view text, Value* out) {
  size_t value_end = 0;
  size_t error_at = 0;
  if (!internal::ValidatePrefix(text, &value_end, &error_at)) {
    if (SkipSpace(text.data(), text.data() + text.size()) == text.data() + text.size()) {
      return Status::Error("empty JSON text");
    }
    return Status::Error("malformed JSON at byte " + std::to_string(error_at));
  }
  Value root;
  const char* end = text.data() + value_end;
  Build(SkipSpace(text.data(), end), end, &root);
  *out = std::move(root);
  return Status();
}

}  // namespace plek::json

namespace plek::json {

// An object's members are kept one level deep: a nested object or array gets its type and no
// children. Any other value goes to ParseFirstValue and is built whole.
Status ParseFirstValueMembers(std::string_view text, std::span<const std::string_view> names,
                              Value* out, size_t max_others) {
  const char* begin = SkipSpace(text.data(), text.data() + text.size());
  if (begin == text.data() + text.size() || *begin != '{') return ParseFirstValue(text, out);
  size_t value_end = 0;
  size_t error_at = 0;
  if (!internal::ValidatePrefix(text, &value_end, &error_at)) {
    return Status::Error("malformed JSON at byte " + std::to_string(error_at));
  }
  Value root;
  root.type = Value::Type::kObject;
  size_t others = 0;
  const Result object = Parse(text.substr(0, value_end));
  object.Walk([&](std::string_view name, const Result& value) {
    bool wanted = false;
    for (const std::string_view n : names) wanted = wanted || n == name;
    // Returning true goes on with the walk, so a wanted name is still found later: with `id`
    // wanted and a limit of 1, `{"a":1,"b":2,"id":"x"}` keeps a and id.
    if (!wanted && others == max_others) return true;
    Value* member = root.Find(name);
    if (!wanted && member == nullptr) ++others;
    if (member == nullptr) member = &root.members.emplace_back(std::string(name), Value()).second;
    *member = Value();
    // Another member's kind alone: its text is what a large value is made of.
    const bool content = wanted;
    switch (value.kind()) {
      case Kind::kNull:
        break;
      case Kind::kFalse:
        member->type = Value::Type::kFalse;
        break;
      case Kind::kTrue:
        member->type = Value::Type::kTrue;
        break;
      case Kind::kNumber:
        member->type = Value::Type::kNumber;
        break;
      case Kind::kString:
        member->type = Value::Type::kString;
        if (content) value.StringInto(&member->text);
        break;
      case Kind::kJson:
        member->type = value.raw().front() == '{' ? Value::Type::kObject : Value::Type::kArray;
        break;
    }
    return true;
  });
  *out = std::move(root);
  return Status();
}

}  // namespace plek::json
