// The template machinery behind decode.h: a generic walk over field tables that applies a JSON
// text to a record and writes a record as JSON. Included by decode.h only; nothing here is part
// of the module's interface.
//
// Decoding checks well-formedness as it applies values, in one pass over the text. A syntax error
// must leave the record as it was, so a text is applied to a copy that replaces the record only
// once the whole text has been read.
//
// The rules here are the plain ones: members found by a search in table order, lists filled element
// by element. decode_fast.h holds the shortcuts taken for the usual catalog answers; each must
// leave the record and the status exactly as the plain rules do, which the decode tests and the
// fuzzers check by decoding both ways (SetDecodeFastPathsForTesting). Which way a decode takes is
// part of its cursor's type (DecodeCursor<kFast>), chosen once at the top of Decode, so neither
// way's loops test for the other.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/scanner.h"

namespace plek::json {

template <class T>
DecodeStatus Decode(std::string_view text, T* record, std::uint64_t max_list_bytes);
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

// A cursor over the text being decoded, plus the report under construction. Every reading member
// returns false once the text has turned out malformed; the status then holds the syntax error and
// the caller unwinds at once.
struct Cursor {
  explicit Cursor(std::string_view text)
      : begin(text.data()), p(text.data()), end(text.data() + text.size()) {}

  [[gnu::always_inline]] void SkipWs() { p = SkipSpace(p, end); }
  // The byte at the cursor; '\0' at the end, which no value starts with.
  char Peek() const { return p < end ? *p : '\0'; }

  // Skips the value at the cursor, whatever it is, checking it.
  bool SkipValue();
  // Skips the literal at the cursor ("true", "false", "null").
  bool SkipLiteral(std::string_view word) {
    if (static_cast<size_t>(end - p) >= word.size() &&
        std::memcmp(p, word.data(), word.size()) == 0) {
      p += word.size();
      return true;
    }
    return FailLiteral(word);
  }
  // Takes the string at the cursor when it needs neither checking nor decoding (no escape, control
  // or non-ASCII byte), its content in `*text`; else leaves the cursor and returns false.
  bool TakePlainString(std::string_view* text) {
    if (p == end || *p != '"') return false;
    const char* stop = FindStringStop<StringStop::kAny>(p + 1, end);
    if (stop == end || *stop != '"') return false;
    *text = std::string_view(p + 1, static_cast<size_t>(stop - p - 1));
    p = stop + 1;
    return true;
  }
  // Replaces `*out` with the decoded string at the cursor.
  bool ReadString(std::string* out) {
    const char* stop = FindStringStop<StringStop::kAny>(p + 1, end);
    if (stop == end || *stop != '"') return ReadEscapedString(out);
    // Nothing to check or decode: the common case. Assigning keeps the library's spare capacity,
    // which an overlay's longer text then fits.
    out->assign(p + 1, static_cast<size_t>(stop - p - 1));
    p = stop + 1;
    return true;
  }
  // Reads a member name and its ':' and leaves the cursor on the value. The view points into the
  // text, or into `*scratch` when the name holds escapes.
  bool ReadName(std::string* scratch, std::string_view* name) {
    if (p == end || *p != '"') return Fail(p);
    const char* stop = FindStringStop<StringStop::kAny>(p + 1, end);
    if (stop == end || *stop != '"') return ReadEscapedName(scratch, name);
    *name = std::string_view(p + 1, static_cast<size_t>(stop - p - 1));
    p = stop + 1;
    return AfterName();
  }
  // The ':' after a name, and the white space around it.
  [[gnu::always_inline]] bool AfterName() {
    if (p == end || *p != ':') {
      SkipWs();
      if (p == end || *p != ':') return Fail(p);
    }
    ++p;
    SkipWs();
    return true;
  }
  // The usual number, a plain integer of up to nine digits with its sign, which fits any integer
  // field's magnitude: its magnitude and sign, the cursor past it. Else false, the cursor left.
  [[gnu::always_inline]] bool ReadShortInteger(uint32_t* magnitude, bool* negative) {
    const char* q = p;
    *negative = q != end && *q == '-';
    if (*negative) ++q;
    const char* digits = q;
    const char* stop = end - q > 9 ? q + 9 : end;
    uint32_t v = 0;
    while (q < stop && static_cast<unsigned char>(*q - '0') < 10) {
      v = v * 10 + static_cast<uint32_t>(*q++ - '0');
    }
    const auto n = q - digits;
    if (n == 0 || (n > 1 && *digits == '0') ||
        (q != end &&
         (static_cast<unsigned char>(*q - '0') < 10 || *q == '.' || (*q | 0x20) == 'e'))) {
      return false;
    }
    p = q;
    *magnitude = v;
    return true;
  }
  // The magnitude of the number at the cursor (a '-' or a digit) and its sign; `*fits` when it is
  // an integer as written and its magnitude is at most `limit`.
  bool ReadInteger(uint64_t limit, uint64_t* magnitude, bool* negative, bool* fits) {
    uint32_t v = 0;
    if (ReadShortInteger(&v, negative)) {
      *magnitude = v;
      *fits = v <= limit;
      return true;
    }
    *negative = *p == '-';
    return ReadNumberSlow(limit, magnitude, fits);
  }
  bool ReadNumberSlow(uint64_t limit, uint64_t* magnitude, bool* fits);
  // After a member or element: a ',' (consumed, true in `*more`) or `close` (consumed).
  [[gnu::always_inline]] bool NextOrClose(char close, bool* more) {
    if (p == end || (*p != ',' && *p != close)) SkipWs();
    if (p != end && *p == ',') {
      ++p;
      SkipWs();
      *more = true;
      return true;
    }
    // A bracket of the other kind is as wrong as any other byte.
    if (p == end || *p != close) return Fail(p);
    ++p;
    *more = false;
    return true;
  }

  // Takes `bytes` of a new list element from the budget; past it records kTooLarge and returns
  // false, so the decode unwinds as for a syntax error.
  [[gnu::always_inline]] bool Charge(uint64_t bytes) {
    if (bytes <= list_budget) {
      list_budget -= bytes;
      return true;
    }
    return TooLarge();
  }

  // Records a mismatch at `path` of the value at `at`, whose field takes `expected`, unless an
  // earlier one was recorded.
  void Mismatch(const PathStep* path, const char* expected, const char* at);
  // Records the syntax error at `at` and returns false.
  bool Fail(const char* at);
  // The same, with an offset a strict scanner reported.
  bool Fail(size_t offset);

  const char* begin;
  const char* p;
  const char* end;
  DecodeStatus status;
  // What list elements may still take.
  uint64_t list_budget = UINT64_MAX;

 private:
  bool TooLarge();
  // The slow halves of the readers above.
  bool FailLiteral(std::string_view word);
  bool ReadEscapedString(std::string* out);
  bool ReadEscapedName(std::string* scratch, std::string_view* name);
};

// A cursor whose type says whether the shortcuts of decode_fast.h are taken (`kFast`) or the plain
// rules alone; the record and list appliers take it and pass it on, the scalar ones the plain
// Cursor.
template <bool kFast>
struct DecodeCursor : Cursor {
  using Cursor::Cursor;
};

// Member name equality under simple case folding, for ASCII field names.
bool FoldEqualsSlow(std::string_view json_name, std::string_view field_name);
inline bool FoldEquals(std::string_view json_name, std::string_view field_name) {
  // Each letter of the field takes one to three bytes of the member name.
  if (json_name.size() < field_name.size() || json_name.size() > 3 * field_name.size()) {
    return false;
  }
  // Letters that fold together agree once bit 0x20 is set; only non-ASCII bytes need the slow
  // comparison to tell.
  const auto first = static_cast<unsigned char>(json_name[0]);
  if (first < 0x80 && (first | 0x20) != (static_cast<unsigned char>(field_name[0]) | 0x20)) {
    return false;
  }
  return FoldEqualsSlow(json_name, field_name);
}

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

// The flattened field table of a record: every name in table order, Flat parts inline, and for
// each an entry point that applies a value to that field.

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

// The shortcuts of decode_fast.h, each the same as the plain rule beside its call.
//
// FindField, with the field after the last match, `hint`, tried first.
template <class R>
int FindFieldFast(std::string_view name, size_t hint);
// Applies the members at the start of the object at the cursor (past its '{' and white space)
// for as long as they name the fields in table order exactly. `*next` is the field after the last
// one applied; `*more` is false once the object has closed. False on a syntax error.
// Forced inline into ApplyObject: as a call of its own it cost a small record more than it saved.
template <class R>
[[gnu::always_inline]] inline bool ApplyLeadingInOrder(DecodeCursor<true>& c, const PathStep* path,
                                                       R* r, size_t* next, bool* more);
// Fills the empty `*list` with the plain texts at the cursor up to the first element of another
// kind or the end of the list, as the element-by-element rule would; `*more` when the list goes on.
inline bool TakePlainTexts(Cursor& c, std::vector<std::string>* list, bool* more);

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
    if (!ApplyLeadingInOrder(c, path, r, &hint, &more)) return false;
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

// Whether `text` is one JSON value, white space around it allowed.
bool WellFormed(std::string_view text);

// Whether decodes take the shortcuts of decode_fast.h; see SetDecodeFastPathsForTesting.
bool DecodeFastPaths();

// Applies the object at the cursor, the whole text, to a copy of `*record` that replaces it only
// when the text was read to its end. Kept apart: only a malformed text takes this way.
template <bool kFast, class T>
[[gnu::noinline]] DecodeStatus ApplyToCopy(DecodeCursor<kFast>& c, T* record) {
  T scratch(*record);
  bool good = ApplyObject(c, nullptr, &scratch);
  if (good) {
    c.SkipWs();
    if (c.p != c.end) good = c.Fail(c.p);
  }
  if (good) *record = std::move(scratch);
  return std::move(c.status);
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
}  // namespace plek::json

#include "json/decode_fast.h"  // IWYU pragma: export

namespace plek::json {

namespace internal {

// Decode on the shortcuts (`kFast`) or on the plain rules alone.
template <bool kFast, class T>
DecodeStatus DecodeAs(std::string_view text, T* record, std::uint64_t max_list_bytes) {
  DecodeCursor<kFast> c(text);
  c.list_budget = max_list_bytes;
  const auto finish = [&c, max_list_bytes] {
    c.status.list_bytes = max_list_bytes - c.list_budget;
    return std::move(c.status);
  };
  c.SkipWs();
  const char ch = c.Peek();
  if (ch == '{') {
    // Most texts fill a new record; one that is still empty can take the text directly and be
    // emptied again should the text prove malformed, which spares copying it.
    static const T kEmpty{};
    // A filled record (an overlay) is applied in place once a strict scan has found the text
    // well-formed, since applying fails on malformed text only; copying the record would cost
    // more than the scan. A malformed text still goes to a copy, so its error reads as before.
    const bool empty = *record == kEmpty;
    if (!empty && !WellFormed(text)) {
      DecodeStatus status = ApplyToCopy(c, record);
      status.list_bytes = max_list_bytes - c.list_budget;
      return status;
    }
    bool good = ApplyObject(c, nullptr, record);
    if (good) {
      c.SkipWs();
      if (c.p != c.end) good = c.Fail(c.p);
    }
    if (!good && empty) *record = T{};
    return finish();
  }
  // Nothing else applies anything; the text must still be well-formed.
  const char* value = c.p;
  if (ch == 'n' ? !c.SkipLiteral("null") : !c.SkipValue()) return finish();
  c.SkipWs();
  if (c.p != c.end) {
    c.Fail(c.p);
  } else if (ch != 'n') {
    c.Mismatch(nullptr, "an object", value);
  }
  return finish();
}

}  // namespace internal

template <class T>
DecodeStatus Decode(std::string_view text, T* record, std::uint64_t max_list_bytes) {
  static_assert(internal::Record<T>, "Decode needs a record with a JsonFields table");
  // The switch is read here once; each way is compiled whole, without a test of it per member.
  if (internal::DecodeFastPaths()) [[likely]] {
    return internal::DecodeAs<true>(text, record, max_list_bytes);
  }
  return internal::DecodeAs<false>(text, record, max_list_bytes);
}

template <class T>
std::string Encode(const T& record) {
  static_assert(internal::Record<T>, "Encode needs a record with a JsonFields table");
  std::string out;
  internal::AppendValue(record, &out);
  return out;
}

}  // namespace plek::json
