// Record decoding and encoding driven by one field table per record type.
//
// A record type R describes itself once, with a function found by argument-dependent lookup:
//
//   constexpr auto JsonFields(const Link*) {
//     return std::tuple{json::Field{"source", &Link::Source},
//                       json::Field{"dcLink", &Link::DCLink, json::kOmitEmpty}};
//   }
//
// A `Flat` entry names a nested record whose members stand in R's own JSON object (a full record's
// NEW part). Field types: std::string, uint32_t, int32_t, bool, std::vector<T> of any field type,
// and a nested record that has a table of its own.
//
// Decoding follows strict rules: the text must be exactly one RFC 8259 value with only white space
// around it, or nothing at all is applied; members are matched exactly, then by simple case
// folding; unknown members are skipped; a value of the wrong type is skipped and reported, the rest
// still applied. All functions are reentrant.
//
// This header declares; the template bodies are in decode_inl.h, which only the .cpp file that
// instantiates Decode and Encode for a record type includes (each record of src/models/ does it
// once, in its own .cpp, and its header declares the instantiations extern). So a change to the
// decoder recompiles those files alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/fields.h"  // IWYU pragma: export

namespace plek::json {

// What a decode reports. Only the first mismatch is reported; the rest of the text was applied.
struct DecodeStatus {
  // kTooLarge: the elements of the text's lists would pass the decode's bound.
  enum class Code { kOk, kSyntax, kMismatch, kTooLarge };
  Code code = Code::kOk;
  // Byte offset of a syntax error in the text, where the first mismatched value begins, or of the
  // element that passed the bound.
  size_t offset = 0;
  // Path of the first mismatched value, e.g. "cpu.cores" or "gpu[1].model"; empty at the top.
  std::string path;
  // What that value's field takes: "a text", "a whole number", "true or false", "an object",
  // "a list"; empty unless a mismatch.
  const char* expected = "";
  // What the new list elements that the decode made count against its bound.
  std::uint64_t list_bytes = 0;

  bool ok() const { return code == Code::kOk; }
  // Every field alike, `expected` by its text.
  bool operator==(const DecodeStatus& other) const;
  // A short text for people: "syntax error at byte 12", "type mismatch at cpu.cores",
  // "lists too large at byte 40".
  std::string ToString() const;
};

// The default bound on what the elements of a decode's lists may take: each element made counts
// its size, a text element its text too. Two bytes of text ("0,") can make an element of a
// hundred bytes, a mismatched one as well, so the text's own size does not bound them.
inline constexpr std::uint64_t kMaxListBytes = std::uint64_t{16} << 20;

// Applies `text` to `*record`, which may already hold values. A syntax error leaves the record
// exactly as it was. null at the top applies nothing and is ok; an array, string, number or boolean
// at the top is a mismatch and applies nothing. Lists whose elements would take more than
// `max_list_bytes` stop the decode with kTooLarge, which leaves the record as a syntax error does
// (an empty record empty), except that a record holding values may keep part of the text.
template <class T>
[[nodiscard]] DecodeStatus Decode(std::string_view text, T* record,
                                  std::uint64_t max_list_bytes = kMaxListBytes);

// Writes `record` as one compact JSON object: members in table order, a Flat record's members
// inline, fields marked kOmitEmpty left out when empty (empty text or list, 0, false); a nested
// record is always written.
template <class T>
std::string Encode(const T& record);

// `text` as a JSON string literal, quotes included, escaped so that any JSON reader reads back the
// same bytes (invalid UTF-8 becomes U+FFFD).
std::string Quote(std::string_view text);

// Re-indents a well-formed JSON text with `width` spaces per level, one member or element per
// line; an empty object or array stays "{}" / "[]".
std::string Indent(std::string_view json, int width = 2);

}  // namespace plek::json
