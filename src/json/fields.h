// The vocabulary of a record's field table: the entries that a record's JsonFields function
// returns, which decode.h reads and writes by. Only what a table's declaration needs, so that a
// record's header stays light; the walks over a table are in field_table.h.
//
// Plain aggregates, usable in constant expressions; no thread rules.
#pragma once

#include <string_view>

namespace plek::json {

enum FieldFlags : unsigned { kPlain = 0, kOmitEmpty = 1 };

// One named member of a record's JSON object.
template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
  unsigned flags = kPlain;
};
template <class T, class M>
Field(std::string_view, M T::*, unsigned = kPlain) -> Field<T, M>;

// A nested record flattened into the enclosing object: its members are the enclosing record's.
template <class T, class M>
struct Flat {
  M T::*member;
};
template <class T, class M>
Flat(M T::*) -> Flat<T, M>;

}  // namespace plek::json
