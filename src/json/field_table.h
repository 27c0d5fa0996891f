// Compile-time walks over a record's field table (fields.h): its fields in table order with the
// Flat parts inline, their names, the checks the names must pass, and each field by its flattened
// index. What both the decoder and the encoder build on; nothing here reads or writes JSON.
//
// Templates and constant expressions only; no thread rules.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/fields.h"

namespace plek::json::internal {

// A type with a field table.
template <class T>
concept Record = requires(const T* r) {
  JsonFields(r);
};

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

// The flattened field table of a record: every name in table order, Flat parts inline, and each
// field by its flattened index.

template <class R>
constexpr size_t FieldCount();

template <class T, class M>
constexpr size_t EntryCount(const Field<T, M>&) {
  return 1;
}
template <class T, class M>
constexpr size_t EntryCount(const Flat<T, M>&) {
  return FieldCount<M>();
}

template <class R>
constexpr size_t FieldCount() {
  return std::apply([](const auto&... e) { return (EntryCount(e) + ... + size_t{0}); },
                    JsonFields(static_cast<const R*>(nullptr)));
}

template <class R, size_t N>
constexpr void CollectNames(std::array<std::string_view, N>& out, size_t& i);

template <class T, class M, size_t N>
constexpr void CollectEntry(const Field<T, M>& e, std::array<std::string_view, N>& out, size_t& i) {
  out[i++] = e.name;
}
template <class T, class M, size_t N>
constexpr void CollectEntry(const Flat<T, M>&, std::array<std::string_view, N>& out, size_t& i) {
  CollectNames<M>(out, i);
}

template <class R, size_t N>
constexpr void CollectNames(std::array<std::string_view, N>& out, size_t& i) {
  std::apply([&](const auto&... e) { (CollectEntry(e, out, i), ...); },
             JsonFields(static_cast<const R*>(nullptr)));
}

template <class R>
constexpr std::array<std::string_view, FieldCount<R>()> FieldNames() {
  std::array<std::string_view, FieldCount<R>()> names{};
  size_t i = 0;
  CollectNames<R>(names, i);
  return names;
}

// A name that a JSON string writes as it is can be compared with the text byte for byte.
template <class R>
constexpr bool NamesArePlain() {
  for (const std::string_view name : FieldNames<R>()) {
    for (const char ch : name) {
      if (ch < 0x20 || ch > 0x7E || ch == '"' || ch == '\\') return false;
    }
  }
  return true;
}

// A name that occurred twice would make the first-match rule depend on the search order.
template <class R>
constexpr bool NamesAreUnique() {
  constexpr auto kNames = FieldNames<R>();
  for (size_t i = 0; i < kNames.size(); ++i) {
    for (size_t j = i + 1; j < kNames.size(); ++j) {
      if (kNames[i] == kNames[j]) return false;
    }
  }
  return true;
}

template <class R>
inline constexpr auto kTable = JsonFields(static_cast<const R*>(nullptr));

template <class E>
struct IsFlatEntry : std::false_type {};
template <class T, class M>
struct IsFlatEntry<Flat<T, M>> : std::true_type {};

// The flattened index of the first field of table entry `E`.
template <class R, size_t E>
constexpr size_t EntryOffset() {
  return []<size_t... K>(std::index_sequence<K...>) {
    return (EntryCount(std::get<K>(kTable<R>)) + ... + size_t{0});
  }
  (std::make_index_sequence<E>{});
}

// The table entry that holds flattened field `I`.
template <class R, size_t I, size_t E = 0>
constexpr size_t EntryOf() {
  if constexpr (I < EntryOffset<R, E + 1>()) {
    return E;
  } else {
    return EntryOf<R, I, E + 1>();
  }
}

// Flattened field `I` of `*r`, resolved at compile time.
template <size_t I, class R>
auto* FieldAt(R* r) {
  constexpr size_t kEntry = EntryOf<R, I>();
  constexpr const auto& entry = std::get<kEntry>(kTable<R>);
  if constexpr (IsFlatEntry<std::remove_cvref_t<decltype(entry)>>::value) {
    return FieldAt<I - EntryOffset<R, kEntry>()>(&(r->*entry.member));
  } else {
    return &(r->*entry.member);
  }
}

}  // namespace plek::json::internal
