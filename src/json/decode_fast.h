// The decoder's shortcuts for the usual catalog answer: members in table order, names compared a
// word at a time among the fields of their length, lists of plain texts sized once. Each stands
// for the plain rule of decode_rules.h beside its call there, which takes them on a
// DecodeCursor<true> only; they read with the cursor alone and apply a field through the applier
// they are handed, so they need nothing of the rules.
//
// Every shortcut must leave the record and the status as its plain rule would; decoding both ways
// (SetDecodeFastPathsForTesting, decode_inl.h) is how the tests and the fuzzers check that.
// Reentrant.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/decode_cursor.h"
#include "json/field_table.h"

namespace plek::json::internal {

inline uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Byte equality of two names, in words that never reach past either, without a library call.
inline bool SameName(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (Load64(x + i) != Load64(y + i)) return false;
    }
    return Load64(x + n - 8) == Load64(y + n - 8);
  }
  if (n >= 4) return Load32(x) == Load32(y) && Load32(x + n - 4) == Load32(y + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// For each name length (the last standing for that length or more), the fields whose names have
// it, one bit per field in table order.
template <class R>
constexpr std::array<uint64_t, 64> NamesByLength() {
  std::array<uint64_t, 64> by_length{};
  const auto names = FieldNames<R>();
  for (size_t i = 0; i < names.size(); ++i) {
    by_length[std::min<size_t>(names[i].size(), 63)] |= uint64_t{1} << i;
  }
  return by_length;
}

// FindField of decode_rules.h, with the field after the last match, `hint`, tried first.
// Catalog answers list their members in table order, so the field after the last match is tried
// first; names are unique, so an exact match there is the one the search would find.
template <class R>
int FindFieldFast(std::string_view name, size_t hint) {
  static constexpr auto kNames = FieldNames<R>();
  if (hint < kNames.size() && SameName(kNames[hint], name)) return static_cast<int>(hint);
  uint64_t same_length = 0;
  if constexpr (kNames.size() <= 64) {
    static constexpr auto kByLength = NamesByLength<R>();
    same_length = kByLength[std::min<size_t>(name.size(), 63)];
    for (uint64_t m = same_length; m != 0; m &= m - 1) {
      const auto i = static_cast<size_t>(__builtin_ctzll(m));
      if (SameName(kNames[i], name)) return static_cast<int>(i);
    }
  } else {
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (SameName(kNames[i], name)) return static_cast<int>(i);
    }
  }
  // Folding keeps the length of an ASCII name (field names are ASCII); only a name with other
  // bytes can fold onto a field of another length.
  unsigned char bits = 0;
  for (const char ch : name) bits |= static_cast<unsigned char>(ch);
  const bool ascii = bits < 0x80;
  if (kNames.size() <= 64 && ascii) {
    for (uint64_t m = same_length; m != 0; m &= m - 1) {
      const auto i = static_cast<size_t>(__builtin_ctzll(m));
      if (FoldEquals(name, kNames[i])) return static_cast<int>(i);
    }
    return -1;
  }
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (ascii && kNames[i].size() != name.size()) continue;
    if (FoldEquals(name, kNames[i])) return static_cast<int>(i);
  }
  return -1;
}

// How far the members of an object have come in table order.
struct InOrder {
  size_t next = 0;  // the field after the last one applied
  bool more = true;
  bool failed = false;
};

// Applies the member at the cursor when it names field `I` exactly, by `apply(c, path, r,
// std::integral_constant<size_t, I>{})`, the plain rule's applier of that field; true when the
// next member follows, to be tried against the field after.
template <class R, size_t I, class ApplyAt>
bool ApplyInOrder(DecodeCursor<true>& c, const PathStep* path, R* r, const ApplyAt& apply,
                  InOrder* order) {
  static constexpr auto kNames = FieldNames<R>();
  static constexpr std::string_view kName = kNames[I];
  constexpr size_t kSize = kName.size();
  if (static_cast<size_t>(c.end - c.p) < kSize + 2 || *c.p != '"' || c.p[kSize + 1] != '"' ||
      !SameName(std::string_view(c.p + 1, kSize), kName)) {
    return false;
  }
  c.p += kSize + 2;
  order->next = I + 1;
  if (!c.AfterName() || !apply(c, path, r, std::integral_constant<size_t, I>{}) ||
      !c.NextOrClose('}', &order->more)) {
    order->failed = true;
    return false;
  }
  return order->more;
}

// Applies the members at the start of the object at the cursor (past its '{' and white space)
// for as long as they name the fields in table order exactly, each by `apply` as ApplyInOrder
// calls it. `*next` is the field after the last one applied; `*more` is false once the object has
// closed. False on a syntax error.
//
// Each member is first taken as the next field's by its exact name, which an exact match would
// find first anyway; the first that is not goes to the search. Forced inline into the object's
// applier: as a call of its own it cost a small record more than it saved.
template <class R, class ApplyAt>
[[gnu::always_inline]] inline bool ApplyLeadingInOrder(DecodeCursor<true>& c, const PathStep* path,
                                                       R* r, const ApplyAt& apply, size_t* next,
                                                       bool* more) {
  InOrder order;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (ApplyInOrder<R, I>(c, path, r, apply, &order) && ...);
  }
  (std::make_index_sequence<FieldCount<R>()>{});
  *next = order.next;
  *more = order.more;
  return !order.failed;
}

// Fills the empty `*list` with the plain texts at the cursor up to the first element of another
// kind or the end of the list, as the element-by-element rule would; `*more` when the list goes on.
// Takes up to a few dozen texts and sizes the list once for them.
inline bool TakePlainTexts(Cursor& c, std::vector<std::string>* list, bool* more) {
  constexpr size_t kMost = 32;
  // Left uninitialized: only the texts taken are read, and clearing 32 views would cost more than
  // taking the usual few.
  struct Text {
    const char* data;
    size_t size;
  } texts[kMost];
  size_t n = 0;
  std::string_view text;
  bool good = true;
  while (n < kMost && c.TakePlainString(&text)) {
    if (!c.Charge(sizeof(std::string) + text.size())) {
      good = false;
      break;
    }
    texts[n++] = Text{text.data(), text.size()};
    if (!c.NextOrClose(']', more)) {
      good = false;
      break;
    }
    if (!*more) break;
  }
  list->reserve(good && *more ? std::max<size_t>(2 * n, 4) : n);
  // On a failure too: the elements taken stay, as they do element by element, which a filled
  // record stopped by the list bound keeps.
  for (size_t i = 0; i < n; ++i) list->emplace_back(texts[i].data, texts[i].size);
  return good;
}

}  // namespace plek::json::internal
