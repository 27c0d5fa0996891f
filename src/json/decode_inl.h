// The template bodies of decode.h: Decode and Encode for any record with a field table. Included
// only by the .cpp file that instantiates them for its record types (src/models/*.cpp, and the
// tests and fuzzers of test-only records); everyone else includes decode.h, whose extern
// instantiations in the record's header they link against.
//
// Decoding checks well-formedness as it applies values, in one pass over the text. A syntax error
// must leave the record as it was, so a text is applied to a copy that replaces the record only
// once the whole text has been read. Which rules a decode takes, the shortcuts of decode_fast.h
// with the plain rules of decode_rules.h where none applies or the plain rules alone, is part of
// its cursor's type (DecodeCursor<kFast>), chosen once at the top of Decode, so neither way's
// loops test for the other. The tests and the fuzzers decode both ways and compare
// (SetDecodeFastPathsForTesting).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "json/decode.h"
#include "json/decode_cursor.h"
#include "json/decode_rules.h"
#include "json/encode_rules.h"
#include "json/field_table.h"

namespace plek::json {
namespace internal {

// Makes decodes take the plain rules only (`fast` false) or the shortcuts too, the default, so
// that tests and fuzzers can compare the two. A process-wide setting, read once per decode, that
// tests change between decodes. Not for production use.
void SetDecodeFastPathsForTesting(bool fast);

// Whether decodes take the shortcuts; see SetDecodeFastPathsForTesting.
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
