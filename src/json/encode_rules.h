// Writing a record as JSON by its field table: members in table order, Flat parts inline,
// kOmitEmpty fields left out when empty. The scalar writers and AppendQuoted are in encode.cpp.
//
// Reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/field_table.h"
#include "json/fields.h"

namespace plek::json::internal {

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

}  // namespace plek::json::internal
