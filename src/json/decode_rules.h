// The plain rules of record decoding: how the value at the cursor applies to a field of each type
// (texts, integers, booleans, nested records, lists), members found by a search in table order,
// lists filled element by element. Where a decode runs on DecodeCursor<true>, the records and
// lists take the shortcuts of decode_fast.h first, each the same as the rule beside its call; the
// plain rules alone run on DecodeCursor<false>. The scalar appliers are in decode_rules.cpp.
//
// Reentrant: everything a decode changes is its cursor and its record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/decode_cursor.h"
#include "json/decode_fast.h"
#include "json/field_table.h"

namespace plek::json::internal {

// Each applies the value at the cursor to a field of its type; false on a syntax error.
bool Apply(Cursor& c, const PathStep* path, std::string* field);
bool Apply(Cursor& c, const PathStep* path, uint32_t* field);
// The half of the string one above that takes whatever is not a string.
bool ApplyOther(Cursor& c, const PathStep* path, std::string* field);
// The half of the integer ones that takes whatever is no number.
bool ApplyNotNumber(Cursor& c, const PathStep* path);
bool Apply(Cursor& c, const PathStep* path, int32_t* field);
bool Apply(Cursor& c, const PathStep* path, bool* field);
template <bool kFast, Record R>
bool Apply(DecodeCursor<kFast>& c, const PathStep* path, R* record);
template <bool kFast, class E>
bool Apply(DecodeCursor<kFast>& c, const PathStep* path, std::vector<E>* list);

inline bool Apply(Cursor& c, const PathStep* path, std::string* field) {
  if (c.p != c.end && *c.p == '"') return c.ReadString(field);
  return ApplyOther(c, path, field);
}

// Applies the value at the cursor to an integer field of type `I` (uint32_t or int32_t).
template <class I>
bool ApplyInteger(Cursor& c, const PathStep* path, I* field);

// The short integer that every field takes is applied here, anything else by ApplyInteger.
template <class I>
[[gnu::always_inline]] inline bool ApplyShortInteger(Cursor& c, const PathStep* path, I* field) {
  const char* value = c.p;
  uint32_t v = 0;
  bool negative = false;
  if (c.ReadShortInteger(&v, &negative)) {
    if constexpr (std::is_same_v<I, uint32_t>) {
      if (!negative) {
        *field = v;
        return true;
      }
      c.p = value;  // a mismatch, reported from the start of the value
    } else {
      *field = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
      return true;
    }
  }
  return ApplyInteger(c, path, field);
}

inline bool Apply(Cursor& c, const PathStep* path, uint32_t* field) {
  return ApplyShortInteger(c, path, field);
}

// Applies the value at the cursor to field `I` of the flattened table; false on a syntax error.
template <bool kFast, class R, size_t I>
bool ApplyField(DecodeCursor<kFast>& c, const PathStep* path, R* r) {
  static constexpr auto kNames = FieldNames<R>();
  const PathStep step{path, kNames[I], 0};
  return Apply(c, &step, FieldAt<I>(r));
}

template <bool kFast, class R>
using ApplyFn = bool (*)(DecodeCursor<kFast>&, const PathStep*, R*);

template <bool kFast, class R, size_t... I>
constexpr std::array<ApplyFn<kFast, R>, sizeof...(I)> FieldAppliers(std::index_sequence<I...>) {
  return {&ApplyField<kFast, R, I>...};
}

// The field that a member name answers to, or -1: exactly first, then by case folding, each in
// table order.
template <class R>
int FindField(std::string_view name) {
  static constexpr auto kNames = FieldNames<R>();
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<int>(i);
  }
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (FoldEquals(name, kNames[i])) return static_cast<int>(i);
  }
  return -1;
}

// Applies the object at the cursor member by member; a member that no field answers to is skipped.
template <bool kFast, class R>
bool ApplyObject(DecodeCursor<kFast>& c, const PathStep* path, R* r) {
  static_assert(NamesAreUnique<R>(), "a record's JSON member names must differ");
  static_assert(NamesArePlain<R>(), "a record's JSON member names must need no escapes");
  static constexpr auto kAppliers =
      FieldAppliers<kFast, R>(std::make_index_sequence<FieldCount<R>()>{});
  ++c.p;
  c.SkipWs();
  if (c.Peek() == '}') {
    ++c.p;
    return true;
  }
  size_t hint = 0;
  if constexpr (kFast) {
    bool more = true;
    const auto apply = [](DecodeCursor<true>& at, const PathStep* up, R* into, auto field) {
      return ApplyField<true, R, decltype(field)::value>(at, up, into);
    };
    if (!ApplyLeadingInOrder(c, path, r, apply, &hint, &more)) return false;
    if (!more) return true;
  }
  std::string scratch;
  for (bool more = true; more;) {
    std::string_view name;
    if (!c.ReadName(&scratch, &name)) return false;
    int field;
    if constexpr (kFast) {
      field = FindFieldFast<R>(name, hint);
    } else {
      field = FindField<R>(name);
    }
    if (field >= 0) {
      hint = static_cast<size_t>(field) + 1;
      if (!kAppliers[static_cast<size_t>(field)](c, path, r)) return false;
    } else if (!c.SkipValue()) {
      return false;
    }
    if (!c.NextOrClose('}', &more)) return false;
  }
  return true;
}

template <bool kFast, Record R>
bool Apply(DecodeCursor<kFast>& c, const PathStep* path, R* record) {
  const char ch = c.Peek();
  if (ch == '{') return ApplyObject(c, path, record);
  if (ch == 'n') return c.SkipLiteral("null");
  c.Mismatch(path, "an object", c.p);
  return c.SkipValue();
}

template <bool kFast, class E>
bool Apply(DecodeCursor<kFast>& c, const PathStep* path, std::vector<E>* list) {
  const char ch = c.Peek();
  if (ch == 'n') {
    if (!c.SkipLiteral("null")) return false;
    list->clear();
    return true;
  }
  if (ch != '[') {
    c.Mismatch(path, "a list", c.p);
    return c.SkipValue();
  }
  ++c.p;
  c.SkipWs();
  size_t k = 0;
  if (c.Peek() != ']') {
    bool more = true;
    if constexpr (kFast && std::is_same_v<E, std::string>) {
      if (list->empty()) {
        if (!TakePlainTexts(c, list, &more)) return false;
        k = list->size();
      }
    }
    if (more && list->empty()) list->reserve(4);  // most lists are short; spares a few regrowths
    while (more) {
      const PathStep step{path, {}, k};
      bool good;
      if (k == list->size()) {
        if constexpr (std::is_same_v<E, std::string>) {
          // A new text element is made from the text at once rather than assigned to.
          std::string_view plain;
          if (c.TakePlainString(&plain)) {
            if (!c.Charge(sizeof(std::string) + plain.size())) return false;
            list->emplace_back(plain);
            ++k;
            if (!c.NextOrClose(']', &more)) return false;
            continue;
          }
        }
        // An element of any kind counts its object; an escaped text adds at most three times its
        // own bytes.
        if (!c.Charge(sizeof(E))) return false;
        list->emplace_back();
      }
      if constexpr (std::is_same_v<E, bool>) {
        bool value = (*list)[k];  // vector<bool> has no element references
        good = Apply(c, &step, &value);
        (*list)[k] = value;
      } else {
        good = Apply(c, &step, &(*list)[k]);
      }
      ++k;
      if (!good || !c.NextOrClose(']', &more)) return false;
    }
  } else {
    ++c.p;
  }
  list->resize(k);
  return true;
}

}  // namespace plek::json::internal
