// TextMap: names to texts, where a text that a JSON document already holds is kept as a view into
// that document, which the map owns, and only the others are stored on their own.
//
// Built for large documents such as a workspace list: the map costs little beside the document
// itself. A map is a plain value (copies and moves keep every entry valid); no thread rules
// beyond those of a std container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/status.h"

namespace plek::json {

class TextMap {
 public:
  using Map = std::unordered_map<std::string, std::string_view>;
  using key_type = Map::key_type;
  using mapped_type = Map::mapped_type;
  using value_type = Map::value_type;
  using const_iterator = Map::const_iterator;
  using iterator = const_iterator;
  using size_type = Map::size_type;

  TextMap() = default;
  // A map holding copies of `entries`; a later name replaces an earlier.
  TextMap(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);
  // A map holding copies of a plain map's entries, for callers that built one.
  TextMap(const std::unordered_map<std::string, std::string>& entries);  // NOLINT: a copy, implicit
  TextMap(const TextMap& other);
  TextMap& operator=(const TextMap& other);
  TextMap(TextMap&&) noexcept = default;
  TextMap& operator=(TextMap&&) noexcept = default;
  ~TextMap() = default;

  // Takes `document` and maps each name of the walk over its top-level member `member` (Lookup,
  // then Walk) to the text form of that value, a later name replacing an earlier. Empty when the
  // document holds no such member.
  static TextMap FromMemberWalk(std::string document, std::string_view member);
  // As above into `*map`, failing instead when the map would take more than `max_bytes`: the
  // document, each name and each text of the map's own, with a fixed charge per entry for the
  // containers (twice for an entry with a text of its own). A repeated name keeps only its last
  // text. On failure `*map` is untouched.
  [[nodiscard]] static Status FromMemberWalk(std::string document, std::string_view member,
                                             std::uint64_t max_bytes, TextMap* map);

  // What an entry costs beside its name and text, as FromMemberWalk counts it.
  static constexpr std::uint64_t kEntryBytes = 96;

  // Sets `name` to a copy of `text`.
  void InsertOrAssign(std::string_view name, std::string_view text);

  // The text under `name`; empty when there is none.
  std::string_view operator[](std::string_view name) const;
  // The text under `name`; throws std::out_of_range when there is none, as a std map does.
  std::string_view at(std::string_view name) const;

  // The same names with the same texts.
  bool operator==(const TextMap& other) const;

  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  const_iterator find(std::string_view name) const { return map_.find(std::string(name)); }
  size_type count(std::string_view name) const { return map_.count(std::string(name)); }
  size_type size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

 private:
  // Sets `name` to `text`, a view that outlives the map, or when `owner` is not null to the text
  // it holds, which is taken. Returns the change in the bytes of the map's own texts and their
  // slots (kEntryBytes each), and in `*added` whether the name is new.
  std::int64_t Set(std::string_view name, std::string_view text, std::string* owner, bool* added);

  // On the heap so that moving the map leaves every view into it where it was.
  std::unique_ptr<const std::string> document_;
  // The texts that the document does not hold as they are, under a view of their map key: one
  // per name, so that a repeated name does not keep every earlier text. Nodes never move.
  std::unordered_map<std::string_view, std::string> owned_;
  Map map_;
};

}  // namespace plek::json
