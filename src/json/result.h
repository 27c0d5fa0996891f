// Result: a read-only view of one value found in a JSON text, or of its absence.
//
// A Result points into the text it was found in (no copy); the text must outlive it. Lookup and
// walk scan the text without validating all of it first, but never read out of bounds, crash or
// loop on malformed input. Results are plain values and may be used from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace plek::json {

// The kind of a found value. An absent value is kNull with empty raw text, as is a present JSON
// null. kJson stands for an object or an array.
enum class Kind { kNull, kFalse, kNumber, kString, kTrue, kJson };

class Result {
 public:
  // The absent result.
  Result() = default;

  Kind kind() const { return kind_; }
  // False only for the absent result.
  bool exists() const { return !raw_.empty(); }
  // The value's JSON text exactly as written; empty when absent.
  std::string_view raw() const { return raw_; }
  // For a string: its text with escapes decoded and invalid UTF-8 or unpaired surrogates turned
  // into U+FFFD. Empty for every other kind.
  std::string String() const;
  // The same into `*out`, replacing what it held and reusing its memory.
  void StringInto(std::string* out) const;
  // The text form: a string's value; the raw text of an object or array; a number's raw text when
  // it is an optional "-" and digits, otherwise the shortest round-trip decimal of its double in
  // fixed notation (1.50 -> "1.5", 1e3 -> "1000"); "true"/"false"; empty for null or absent.
  std::string Text() const;

  // The first top-level member named `name` (compared byte for byte after escape decoding) of the
  // object this result's raw text holds; absent when it holds no object or no such member.
  Result Lookup(std::string_view name) const;

  // Called with a member name (escapes decoded; empty for array elements and scalars) and a value;
  // returns false to stop the walk.
  using Visitor = std::function<bool(std::string_view name, const Result& value)>;
  // Object: one call per member in document order. Array: one call per element. Any other present
  // value, null included: one call with an empty name. Absent: no call.
  void Walk(const Visitor& visit) const;

 private:
  friend Result Lookup(std::string_view doc, std::string_view name);
  friend Result Parse(std::string_view doc);
  friend bool WalkMemberObject(std::string_view doc, std::string_view name, const Visitor& visit);
  Result(Kind kind, std::string_view raw) : kind_(kind), raw_(raw) {}

  Kind kind_ = Kind::kNull;
  std::string_view raw_;
};

// The whole of `doc` as one result (leading and trailing JSON white space skipped); absent when
// `doc` does not start with a JSON value.
Result Parse(std::string_view doc);

// Member lookup on a document: the same as Parse(doc).Lookup(name).
Result Lookup(std::string_view doc, std::string_view name);

// Lookup(doc, name).Walk(visit) for a member that holds an object, made in one pass over the text
// (the member's extent is not sought first); true when that walk was made. False when the member
// is absent, holds no object, or the text turns out malformed: `visit` may then have been called
// for some members already, and the caller should discard what it made of them and take the plain
// lookup and walk instead.
bool WalkMemberObject(std::string_view doc, std::string_view name, const Result::Visitor& visit);

}  // namespace plek::json
