// The template machinery behind decode.h: a generic walk over field tables that applies a JSON
// text to a record and writes a record as JSON. Included by decode.h only; nothing here is part
// of the module's interface.
//
// Decoding runs in two passes: the whole text is validated first, so the second pass, which
// applies values, may assume well-formed input and stays simple and fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace plek::json {

template <class T>
DecodeStatus Decode(std::string_view text, T* record);
template <class T>
std::string Encode(const T& record);

namespace internal {

// A type with a field table.
template <class T>
concept Record = requires(const T* r) {
  JsonFields(r);
};

// One step of the path to the value being applied, kept in the callers' frames so that a path
// costs nothing until a mismatch needs it. `name` empty means an array index.
struct PathStep {
  const PathStep* up;
  std::string_view name;
  size_t index;
};

// A cursor over a text that has passed validation, plus the report under construction.
struct Cursor {
  explicit Cursor(std::string_view text) : p(text.data()), end(text.data() + text.size()) {}

  // Checks that the whole text is one well-formed value; on failure sets a syntax status.
  bool Validate();

  void SkipWs() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  }
  char Peek() const { return p < end ? *p : '\0'; }

  // Skips the value at the cursor, whatever it is.
  void SkipValue();
  // Skips "null".
  void SkipNull() { p += 4; }
  // Replaces `*out` with the decoded string at the cursor.
  void ReadString(std::string* out);
  // Reads a member name and its ':' and leaves the cursor on the value. The view points into the
  // text, or into `*scratch` when the name holds escapes.
  std::string_view ReadName(std::string* scratch);
  // Read the number at the cursor, which they always consume; false when it does not fit.
  bool ReadUint32(uint32_t* out);
  bool ReadInt32(int32_t* out);

  // Records a mismatch at `path` unless an earlier one was recorded.
  void Mismatch(const PathStep* path);

  const char* p;
  const char* end;
  DecodeStatus status;
};

// Member name equality under simple case folding, for ASCII field names.
bool FoldEquals(std::string_view json_name, std::string_view field_name);

void Apply(Cursor& c, const PathStep* path, std::string* field);
void Apply(Cursor& c, const PathStep* path, uint32_t* field);
void Apply(Cursor& c, const PathStep* path, int32_t* field);
void Apply(Cursor& c, const PathStep* path, bool* field);
template <Record R>
void Apply(Cursor& c, const PathStep* path, R* record);
template <class E>
void Apply(Cursor& c, const PathStep* path, std::vector<E>* list);

// Calls `f(name, field pointer, flags)` for each field of `*r` in table order, Flat parts
// inline, until `f` returns true; returns whether it did.
template <class R, class F>
bool ForEachField(R* r, F& f);

template <class R, class T, class M, class F>
bool VisitEntry(R* r, const Field<T, M>& e, F& f) {
  return f(e.name, &(r->*e.member), e.flags);
}

template <class R, class T, class M, class F>
bool VisitEntry(R* r, const Flat<T, M>& e, F& f) {
  return ForEachField(&(r->*e.member), f);
}

template <class R, class F>
bool ForEachField(R* r, F& f) {
  using Plain = std::remove_const_t<R>;
  return std::apply([&](const auto&... e) { return (VisitEntry(r, e, f) || ...); },
                    JsonFields(static_cast<const Plain*>(nullptr)));
}

// Applies the value at the cursor to the field named `name`; false when no field answers to it.
// Every name, flattened ones included, is tried exactly before any is tried by case folding.
template <class R>
bool ApplyMember(Cursor& c, const PathStep* path, R* r, std::string_view name) {
  auto exact = [&](std::string_view field_name, auto* field, unsigned) {
    if (field_name != name) return false;
    const PathStep step{path, field_name, 0};
    Apply(c, &step, field);
    return true;
  };
  if (ForEachField(r, exact)) return true;
  auto folded = [&](std::string_view field_name, auto* field, unsigned) {
    if (!FoldEquals(name, field_name)) return false;
    const PathStep step{path, field_name, 0};
    Apply(c, &step, field);
    return true;
  };
  return ForEachField(r, folded);
}

// Applies the object at the cursor member by member.
template <class R>
void ApplyObject(Cursor& c, const PathStep* path, R* r) {
  ++c.p;
  c.SkipWs();
  if (*c.p == '}') {
    ++c.p;
    return;
  }
  std::string scratch;
  for (;;) {
    const std::string_view name = c.ReadName(&scratch);
    if (!ApplyMember(c, path, r, name)) c.SkipValue();
    c.SkipWs();
    if (*c.p++ != ',') return;  // '}'
    c.SkipWs();
  }
}

template <Record R>
void Apply(Cursor& c, const PathStep* path, R* record) {
  const char ch = c.Peek();
  if (ch == '{') {
    ApplyObject(c, path, record);
  } else if (ch == 'n') {
    c.SkipNull();
  } else {
    c.Mismatch(path);
    c.SkipValue();
  }
}

template <class E>
void Apply(Cursor& c, const PathStep* path, std::vector<E>* list) {
  const char ch = c.Peek();
  if (ch == 'n') {
    c.SkipNull();
    list->clear();
    return;
  }
  if (ch != '[') {
    c.Mismatch(path);
    c.SkipValue();
    return;
  }
  ++c.p;
  c.SkipWs();
  size_t k = 0;
  if (*c.p != ']') {
    if (list->empty()) list->reserve(4);  // most lists are short; spares a few regrowths
    for (;;) {
      if (k == list->size()) list->emplace_back();
      const PathStep step{path, {}, k};
      if constexpr (std::is_same_v<E, bool>) {
        bool value = (*list)[k];  // vector<bool> has no element references
        Apply(c, &step, &value);
        (*list)[k] = value;
      } else {
        Apply(c, &step, &(*list)[k]);
      }
      ++k;
      c.SkipWs();
      if (*c.p != ',') break;
      ++c.p;
      c.SkipWs();
    }
  }
  ++c.p;  // ']'
  list->resize(k);
}

// Encoding.

void AppendQuoted(std::string_view text, std::string* out);
void AppendValue(const std::string& v, std::string* out);
void AppendValue(uint32_t v, std::string* out);
void AppendValue(int32_t v, std::string* out);
void AppendValue(bool v, std::string* out);
template <Record R>
void AppendValue(const R& r, std::string* out);
template <class E>
void AppendValue(const std::vector<E>& list, std::string* out);

inline bool IsEmptyValue(const std::string& v) { return v.empty(); }
inline bool IsEmptyValue(uint32_t v) { return v == 0; }
inline bool IsEmptyValue(int32_t v) { return v == 0; }
inline bool IsEmptyValue(bool v) { return !v; }
template <class E>
bool IsEmptyValue(const std::vector<E>& v) {
  return v.empty();
}
template <Record R>
bool IsEmptyValue(const R&) {
  return false;  // a nested record is always written
}

template <Record R>
void AppendValue(const R& r, std::string* out) {
  out->push_back('{');
  bool first = true;
  auto write = [&](std::string_view name, const auto* field, unsigned flags) {
    if ((flags & kOmitEmpty) != 0 && IsEmptyValue(*field)) return false;
    if (!first) out->push_back(',');
    first = false;
    AppendQuoted(name, out);
    out->push_back(':');
    AppendValue(*field, out);
    return false;
  };
  ForEachField(&r, write);
  out->push_back('}');
}

template <class E>
void AppendValue(const std::vector<E>& list, std::string* out) {
  out->push_back('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out->push_back(',');
    if constexpr (std::is_same_v<E, bool>) {
      AppendValue(static_cast<bool>(list[i]), out);
    } else {
      AppendValue(list[i], out);
    }
  }
  out->push_back(']');
}

}  // namespace internal

template <class T>
DecodeStatus Decode(std::string_view text, T* record) {
  static_assert(internal::Record<T>, "Decode needs a record with a JsonFields table");
  internal::Cursor c(text);
  if (!c.Validate()) return std::move(c.status);
  c.SkipWs();
  const char ch = c.Peek();
  if (ch == '{') {
    internal::ApplyObject(c, nullptr, record);
  } else if (ch != 'n') {
    c.Mismatch(nullptr);
  }
  return std::move(c.status);
}

template <class T>
std::string Encode(const T& record) {
  static_assert(internal::Record<T>, "Encode needs a record with a JsonFields table");
  std::string out;
  internal::AppendValue(record, &out);
  return out;
}

}  // namespace plek::json
